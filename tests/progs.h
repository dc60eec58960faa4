// The two programs, side by side, as every test that runs them knows them:
// one descriptor each.
#pragma once

#include <string>
#include <vector>

#include "inst.h"
#include "texts.h"
#include "versions.h"

struct prog {
    const char* name;
    const char* exe;
    const char* faulty;  // the same with the test layer in the system's place
    int (*main)(int argc, char** argv);  // the same again, to run in this process
    const kov::version& row;  // the version it converts: its record size, mark, dates and counter
    std::string bang, banner;  // the row's mark; the banner
    size_t size;  // of an old record
    bool dated;   // its records carry the day of the conversion
    args yes;     // no question asked
    // What comes between the banner and a message of the user conversion.
    std::string before;
    // What comes between the banner and the counter of the user conversion.
    std::string opening;
    // The counter as it shows n records converted: the running count in
    // kovlift, the index of the record just written in kovhop.
    std::string counts(int n) const { return texts::counting(row.counterbase, n - 1 + row.counterbase); }
};

// kovlift, then kovhop.
const std::vector<prog>& progs();
const prog& liftprog();
const prog& hopprog();
// The descriptor of the program at this path (kovlift or kovhop, or either
// one's fault build).
const prog& progof(const char* exe);
