// What makes one of the two programs, and the one shape of their mains:
// the options, then --check, --verify or the run. What differs between
// the programs is in their own description and stages, and nothing else.
#pragma once

#include "journal.h"
#include "options.h"

namespace kov {

// The stages of a run, noted in j; returns the exit status.
using stages = int (*)(const opts& o, journal& j);

struct program {
    const tool& words;
    stages run;        // the run, which the check runs too
    stages mergeonly;  // --merge-only; nullptr where the program has no such option
    int (*verify)(const opts& o);  // --verify: 0 alike, 1 different, 2 nothing compared
};

// The program's main. Returns the exit status.
int kovmain(const program& p, int argc, char** argv);

// The verdict at the start of a run: refused (the refusal said), or
// accepted with what was found told. True when the run goes on.
bool accepted(const verdict& v);

}  // namespace kov
