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
//   cut: ACTION.KOV line 5, to 9 characters
//   merge: wrote ACTIONS.KOV (15 entries), replacing the earlier one
//   state: begun
//   state: users replaced
//   state: list placed
//   state: done
//   merge-only: begun, ACTIONS.KOV
//   merge: wrote ACTIONS.KOV (16 entries), by kovlift --merge-only on 2026-12-28
//   merge-only: done
//
// The first line says whose it is. "state: begun" is on the disk before
// the first name changes, each later state once the step it names is, and
// "state: done" after the last; the new list takes its place only once the
// users are replaced, so a "merge: wrote" line of the run itself says the
// list was written, and "state: list placed" that it is in place. A merge
// run on its own adds its lines (its "cut:" and "merge:" lines) at the
// end, bracketed as the run is. A count says "1 record", "2 records"; a reader
// takes the lines of 1.0.0 too, which said "1 records" and "(1 entries)",
// and its merge lines, which did not say whether ACTIONS.KOV was there.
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
    // wrote: what became of the list it replaced: unsaid (a record of
    // 1.0.0), "replacing the earlier one", "replacing the earlier one,
    // kept as ACTIONS.OLD", or "a new file" (there was none).
    enum class over { unsaid, replaced, kept, made };
    over was = over::unsaid;
    bool oneentries = false;      // wrote: "(1 entries)", as 1.0.0 wrote one entry
    int list = 0;                 // missing: which list, 0 ACTION.KOV, 1 TALKTYPE.KOV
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
// what it converted from, its state and its merges).
struct record {
    bool ours = false;     // its first line is ours
    bool done = false;     // it says the replacement was done
    bool replaced = false; // it says the users were replaced
    bool placed = false;   // it says the run's list took its place
    bool placefailed = false;  // it says the list could not take its place ("merge: failed" after the users)
    bool onlyopen = false; // its last --merge-only began and never said done
    bool onlyclosed = false;  // a --merge-only placed a list: it is the list
    bool abandoned = false;   // a --merge-only after the run wrote none: the run's own never took its place
    // Its last "undo:" state: none, an undo begun ("undo: begun") that did
    // not say it was done, or done ("undo: done").
    enum class undoing { none, begun, done };
    undoing undo = undoing::none;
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
    // A merge it tells of wrote ACTIONS.KOV (the run's own where it was
    // not said to have failed to take its place).
    bool wrote() const;
    // The run's own list was written and is not said to be in place: an
    // ACTIONS.NEW still there is that list, which never got there.
    bool listpending() const;
    // The entries of the run's own list, where it wrote one; -1 where not.
    int ownentries() const;
    // The run's own list keeps the one it replaces as ACTIONS.OLD.
    bool ownkeeps() const;
    // A list it tells of took ACTIONS.KOV's place (newstands: an ACTIONS.NEW
    // stands beside it, a list that never did): once one did, ACTIONS.KOV
    // is no longer the installation's list from before the upgrade.
    bool listtaken(bool newstands) const;
    // Written by the version that placed the list before the users, whose
    // "merge: wrote" line says the list was in place.
    bool listfirst() const;
};

// The record's text, from its first line to "state: begun", and "state:
// done" where it is done; and that last line alone, which a replacement
// adds once the renames are durable.
std::string recordtext(const record& r);
std::string doneline();
// A "state:" line, a "merge-only:" one and an "undo:" one, with their line
// ends.
std::string stateline(const char* state);
std::string onlyline(const char* what);
std::string undoline(const std::string& what);
// One "dropped:" or "cut:"/"left out:" line, with its line end.
std::string droptext(const dropline& d);
std::string losttext(const lostline& l);

// Reads a record (UPGRADE.LOG, or UPGRADE.CUT, one that the operator put
// aside) into *r; *there false when there is none. Where untrusted is
// given, a file that another account may change is not read: *untrusted
// says so, and *r stays empty.
plat::err readrecord(record* r, bool* there, const char* name, bool* untrusted = nullptr);
plat::err readrecord(record* r, bool* there);

}  // namespace kov
