// UPGRADE.LOG, the record of an upgrade: written in the installation by
// the run that converts it (replace.h), and obeyed by every later run,
// which reads it here into values. Text with DOS line ends:
//
//   kov-upgrade record 1
//   program: kovlift 1.0.0
//   date: 2026-12-24
//   from: version 1.0x (787-byte records)
//   to: version 1.82 (2048-byte records)
//   read: 5 records
//   written: 3 records
//   dropped: record 1: shorttext "", longtext ""
//   cut: record 2: linetext, to 62 characters
//   merge: wrote ACTIONS.KOV (15 entries)
//   state: begun
//   state: done
//
// The first line says whose it is. "state: begun" is on the disk before
// the first name changes, "state: done" after the last one has; later
// lines ("merge: ..." from a merge run on its own) are added at the end.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace kov {

// Its first line, which says whose it is.
constexpr const char* recordhead = "kov-upgrade record 1";

// One "merge:" line, as values: what the merge came to, and who ran it
// where that was not the run the record is of ("kovlift --merge-only on
// 2026-12-24", "the run cut off on 2026-12-01"), the nearest first. A
// line of no outcome this reads is kept as its text, and written again as
// it stands.
struct mergeline {
    enum class came { none, wrote, declined, failed, missing };
    came outcome = came::none;
    int entries = 0;              // wrote: the entries of the list
    std::vector<std::string> by;  // who, where not the record's own run
    std::string text;             // a line of no outcome read, after "merge: "
    // It tells of a list written (a line kept as its text, where it begins
    // so); it tells of the record's own run, not one it names.
    bool wrote() const;
    bool own() const;
};

// A "merge:" line's values from its text after "merge: ", and its text,
// with "merge: " and the line end, from its values.
mergeline mergevalues(const std::string& text);
std::string mergetext(const mergeline& m);

// A record dropped: "dropped: record 1: shorttext "", longtext """.
struct dropline {
    int record;
    std::string shorttext, longtext;  // shown, in quotes
};
// What a run cut or left out: "cut: WHERE, to N characters" (where: a
// record's field, "record 2: linetext", or a list's line, "ACTION.KOV line
// 5"), or "left out: the last N lines of LIST, no whole record".
struct lostline {
    bool cut;           // else left out
    std::string where;  // cut: where; left out: the list
    long n;             // cut: the characters kept; left out: the lines
};

// A record as values, every line kind one field. A run writes them all;
// a reader reads back what the programs look at (whose it is, who, when,
// its state and its merges).
struct record {
    bool ours = false;     // its first line is ours
    bool done = false;     // it says the replacement was done
    std::string program;   // "kovlift 1.0.0"
    std::string date;      // "2026-12-24"
    // What the run read and wrote.
    std::string from;      // the old version's name
    int fromsize = 0, tosize = 0;     // bytes of a record, before and after
    std::vector<std::string> forced;  // the rules --force passed
    std::string layout;    // how the content decided the layout, where it did
    int read = 0, written = 0;        // records
    uint64_t tail = 0;     // bytes after the last record, not read
    std::vector<dropline> drops;
    std::vector<lostline> lost;
    std::vector<mergeline> merges;  // each "merge:" line
    // A merge it tells of wrote ACTIONS.KOV.
    bool wrote() const;
};

// The record's text, from its first line to "state: begun", and "state:
// done" where it is done; and that last line alone, which a replacement
// adds once the renames are durable.
std::string recordtext(const record& r);
std::string doneline();

// Reads a record (UPGRADE.LOG, or UPGRADE.CUT, one that the operator put
// aside) into *r; *there false when there is none. Where untrusted is
// given, a file that another account may change is not read: *untrusted
// says so, and *r stays empty.
plat::err readrecord(record* r, bool* there, const char* name, bool* untrusted = nullptr);
plat::err readrecord(record* r, bool* there);

}  // namespace kov
