// The replacement that UPGRADE.LOG brackets, and the one place that
// writes the record's bytes (record.h reads them).
#pragma once

#include <functional>
#include <string>

#include "platform.h"
#include "record.h"

namespace kov {

struct journal;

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
// *logged, where given: whether the record stays on the disk once it is
// over (whatever it says), so that what points to it is said only then.
int ureplace(plat::file& kov, const plat::rights& r, plat::newfile& neu, const journal& j, const placer& place = {},
             bool* logged = nullptr);

// What the run lost, as the record lists it: the records dropped and the
// texts cut, and the lines of a list where the list was written (one
// declined or kept lost nothing); into r's drops and lost.
void losses(const journal& j, record& r);
// The same on standard error, once the run is over: how many of each, and
// that UPGRADE.LOG lists them where it was written (logged); else the
// items themselves, the first ten of each kind (all with j.verbose).
// records: the records the conversion read (0: no user was converted).
void telllosses(const journal& j, int records, bool logged);

// --merge-only: its lines (what the list lost, and its merge line) added at
// the end of the record, where there is one of ours; *logged says whether
// they were. Returns 0, or 1 having said why they could not be added.
int recordmerge(const journal& j, bool* logged);

}  // namespace kov
