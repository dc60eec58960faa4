// What a run found and did, noted as it happens: the examination's
// verdict, then what the stages did. The real run writes it to
// UPGRADE.LOG, the check prints it as its report. One account, two
// readers, so that the record and the report cannot tell different
// stories.
#pragma once

#include <string>
#include <vector>

#include "platform.h"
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
    mergeline::over was = mergeline::over::unsaid;  // wrote: what became of the list it replaced
    int missing = 0;     // missing: the list that was (0 ACTION.KOV, 1 TALKTYPE.KOV)

    // The users.
    struct dropped {
        int record;
        std::string shorttext, longtext;  // the bytes of each, up to its zero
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

// A text of a record for the operator, in quotes, up to its zero, as the
// board shows it where the console can (as): printable ASCII as it is, but
// for the quote and the backslash; an ANSI colour sequence as "ESC[32m";
// bytes 128 to 255 as the characters of code page 437; every other byte,
// and all of these where the console cannot show them (charset::escaped),
// as \xHH. Every report of a record's texts says them so, on standard
// output and standard error alike; the record keeps the escapes.
std::string shown(const unsigned char* s, int width, plat::charset as);
// The same for the console in use, and for a text held as its bytes.
std::string shown(const unsigned char* s, int width);
std::string shown(const std::string& text);
// In escapes alone, whatever the console: the record's form.
std::string escaped(const std::string& text);
// A text's bytes up to its zero, or the end of its field.
std::string upto(const unsigned char* s, int width);

// How many items of one kind the reports of --check and --verify list:
// the first ten, so that a report of thousands stays a screen or two, or
// all of them with --verbose.
size_t listed(bool verbose);
// The line after a kind whose items were not all listed: "... and 12 more
// dropped records (--verbose lists them all)."; nothing where all were.
void andmore(size_t items, bool verbose, const char* kind);

}  // namespace kov
