// What makes one of the programs, and the one shape of their mains: the
// options, then --check, --verify or the run. What differs between the
// programs is in their version's row, their own words and their stages,
// and nothing else.
#pragma once

#include "check.h"
#include "examine.h"
#include "journal.h"
#include "options.h"
#include "versions.h"

namespace kov {


struct program {
    const tool& words;
    const version& row;  // the old version it converts
    stages run;          // the run, which the check runs too
    stages mergeonly = nullptr;  // --merge-only, where the program has such an option
    // --verify's part for the lists, after the users', where the program
    // merges them: 0 alike, 1 different, 2 not compared.
    int (*verifylists)(bool verbose) = nullptr;
    // --undo's part for the lists: the lines of ACTIONS.KOV that differ
    // from their merge (0, or 2 where a file cannot be read).
    int (*listsdiffer)(int* lines) = nullptr;
    // The rows it weighs its users against: every version this build knows.
    std::span<const version* const> rows = known;
};

// The program's main. Returns the exit status.
int kovmain(const program& p, int argc, char** argv);

// --verify: USERS.KOV against the conversion of USERS.OLD, then the
// lists, where the program has them. Returns 0 alike, 1 different, 2
// nothing (or not all) compared.
int verify(const program& p, const opts& o);

// The verdict at the start of a run: refused (the refusal said), or
// accepted with what was found told. True when the run goes on.
bool accepted(const verdict& v);

}  // namespace kov
