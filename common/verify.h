// A converted user file held against the conversion of the old one: what
// --verify reports, and how a run tells a USERS.NEW that is the whole
// conversion of USERS.OLD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal.h"
#include "u182.h"
#include "versions.h"

namespace kov {

struct comparison {
    int oldrecords = 0;  // whole records of the old file, up to the limit of the format
    int kept = 0;        // of them, the ones the conversion keeps
    int records = 0;     // whole 2048-byte records of the converted file, up to the limit
    int same = 0;        // records alike
    int differing = 0;   // records that differ
    uint64_t tail = 0;   // bytes of the converted file after its last record
    // Whole records past the limit of the format, which no conversion
    // carries: each is a difference.
    uint64_t oldpast = 0, past = 0;
    journal noted;       // what the conversion drops and cuts, as a run notes it
    struct difference {
        int record;   // of the converted file
        int source;   // of the old file
        std::string what;  // "linetext: \"a\" in the conversion, \"b\" in USERS.KOV"
    };
    std::vector<difference> differences;  // of the first records that differ, as many as asked
    bool alike() const { return same == kept && records == kept && tail == 0 && !oldpast && !past; }
};

// Converts each record of old (of version cv) and holds it against the
// record of the same place in neu, the conversion dates aside where cv
// dates its records. neuname names neu in the words of the differences,
// which are kept of the first keep records that differ, and counted of
// them all.
plat::err ucompare(const version& cv, plat::file& old, uint64_t oldlen, plat::file& neu, uint64_t neulen,
                   const char* neuname, size_t keep, comparison* c);

// --verify on the user file: USERS.KOV against the conversion of
// USERS.OLD, reported on the console, the first ten of each kind listed
// (all with verbose). Returns 0 when alike, 1 when they differ, 2 when
// there is nothing to compare or a file cannot be read.
int uverify(const version& cv, bool verbose);

}  // namespace kov
