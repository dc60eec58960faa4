// What a run found and did, noted as it happens: the examination's
// verdict, then what the stages did. The real run writes it to
// UPGRADE.LOG, the check prints it as its report. One account, two
// readers, so that the record and the report cannot tell different
// stories.
#pragma once

#include <string>
#include <vector>

#include "verdict.h"

namespace kov {

struct journal {
    verdict found;  // what the examination found

    // The merge (kovlift).
    // wrote: the new list is written, and is or will be put in place;
    // missing: there was no ACTION.KOV to make one of.
    using merge = mergeline::came;
    merge merged = merge::none;
    bool asked = false;  // ACTIONS.KOV was there: the question was asked
    int entries = 0;     // entries written to ACTIONS.KOV
    mergeline::before was = mergeline::before::untold;  // wrote: it replaces a list, or is a new file
    int missing = 0;     // missing: the list that was (0 ACTION.KOV, 1 TALKTYPE.KOV)

    // The users.
    struct dropped {
        int record;
        std::string shorttext, longtext;  // as shown(): escaped
    };
    std::vector<dropped> drops;
    struct cut {
        int record;
        std::string field;  // "linetext", "group 2 label"
        int to;             // characters kept
    };
    std::vector<cut> cuts;
    bool converted = false;  // the record loop ran to its end
    int written = 0;

    // How many of each kind standard error names where no record lists
    // them: the first ten, or all (--verbose).
    bool verbose = false;
};

// A text of a record for the operator, in quotes: printable bytes as they
// are, others as \xHH.
std::string shown(const unsigned char* s, int width);

// How many items of one kind the reports of --check and --verify list:
// the first ten, so that a report of thousands stays a screen or two, or
// all of them with --verbose.
size_t listed(bool verbose);
// The line after a kind whose items were not all listed: "... and 12 more
// dropped records (--verbose lists them all)."; nothing where all were.
void andmore(size_t items, bool verbose, const char* kind);

}  // namespace kov
