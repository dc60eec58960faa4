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
// durable ("begun", with what j tells of the run), the older USERS.OLD is
// deleted, USERS.KOV kept as USERS.OLD, USERS.NEW (neu, synced and closed,
// which the replacement takes over) gets the name USERS.KOV, and the
// record says the users are replaced; only then does the new list take
// its place, the record put aside go, the record say done and the closing
// message print. The record, which names users, gets the rights r of
// USERS.KOV and the attributes of kov, where it is open. The signals that
// end a program wait from the first step to the last. Returns the exit
// status: 0 when all was done, else 1.
//
// place, where given, is called with true to put the list the run wrote in
// ACTIONS.KOV's place, durably, and returns what came of it:
// placer::inplace where it is in place, placer::failed where that failed
// (said), both where it is in place but not durably, 0 where there was
// nothing to put. With false it leaves the list standing as ACTIONS.NEW
// for the operator, where the users' renames stopped half way. Where it is
// never called the list was not placed and nothing changed: its owner
// removes it.
struct placer : std::function<int(bool)> {
    using std::function<int(bool)>::function;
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

// The record with a line (or lines) more, as a new file that takes its
// place, never changed in place; log is left open, durable under the
// record's name, for addmore() to add lines to, durably.
plat::err addline(plat::newfile& log, const std::string& line);
plat::err addmore(plat::newfile& log, const std::string& lines);

// --merge-only: place puts its list in ACTIONS.KOV's place (as placer's,
// called with true), between "merge-only: begun" and the lines of what
// the list lost, the merge's line and "merge-only: done" at the end of the
// record, where there is one of ours; a merge that wrote no list adds its
// line alone. The signals wait throughout. *logged says whether the lines
// were added. Returns 0, or 1 where the list or a line could not be put
// (said).
int recordmerge(const journal& j, const std::function<int()>& place, bool* logged);

}  // namespace kov
