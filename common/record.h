// UPGRADE.LOG, the record of an upgrade: written in the installation by
// the run that converts it, and obeyed by every later run. This is the one
// place that writes its bytes, and the replacement that it brackets. Text
// with DOS line ends:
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

#include <functional>
#include <string>
#include <vector>

#include "platform.h"

namespace kov {

struct journal;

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
};

// A "merge:" line's values from its text after "merge: ", and its text,
// with "merge: " and the line end, from its values.
mergeline mergevalues(const std::string& text);
std::string mergetext(const mergeline& m);

// What a reader needs of a record.
struct record {
    bool ours = false;     // its first line is ours
    bool done = false;     // it says the replacement was done
    std::string program;   // "kovlift 1.0.0"
    std::string date;      // "2026-12-24"
    std::vector<mergeline> merges;  // each "merge:" line
    // A merge it tells of wrote ACTIONS.KOV.
    bool wrote() const;
};

// Reads a record (UPGRADE.LOG, or UPGRADE.CUT, one that the operator put
// aside) into *r; *there false when there is none.
plat::err readrecord(record* r, bool* there, const char* name);
plat::err readrecord(record* r, bool* there);

// The replacement, and its record: UPGRADE.LOG is written whole and
// durable ("begun", with what j tells of the run), USERS.KOV is kept as
// USERS.OLD, USERS.NEW (neu, synced and closed, which the replacement
// takes over) gets the name USERS.KOV, the record is marked "done" and the
// closing message printed. The record, which names users, gets the rights
// r of USERS.KOV and the attributes of kov, where it is open. The signals
// that end a program wait from the first step to the last. Returns the
// exit status: 0 when all was done, else 1.
//
// place, where given, puts what else the run wrote in its place (the new
// list) right after the record is durable and before any name of the users
// changes, and returns what came of it: placer::inplace where it is in
// place, placer::failed where that failed (said), 0 where there was nothing
// to put. What could not be put in place is a merge that failed: the
// record is written again to say so, the users go on, and the run ends
// with status 1.
struct placer : std::function<int()> {
    using std::function<int()>::function;
    enum : int { inplace = 1, failed = 2 };
};
int ureplace(plat::file& kov, const plat::rights& r, plat::newfile& neu, const journal& j, const placer& place = {});

// --merge-only: its line added at the end of the record, where there is
// one of ours. Returns 0, or 1 having said why it could not be added.
int recordmerge(const journal& j);

}  // namespace kov
