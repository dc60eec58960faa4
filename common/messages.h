// The messages a run stops or fails with, each once: the words, and the
// closing mark that tells the programs apart (its version's row gives it:
// KOVLIFT's "!!", KOVHOP's "!"). Each is named by a msg, so that the code that prints one,
// the check that foresees one and the tests all mean the same sentence.
#pragma once

#include <optional>
#include <span>

#include "versions.h"

namespace kov {

// Which program this is, by its version's row, and the rows it weighs; set
// once, at the start, and with it the name that every diagnostic begins
// with.
void setprog(const version& own, std::span<const version* const> all = known);
// "kovlift" or "kovhop": as the program is invoked, and named on standard
// error, in the record and in the advice.
const char* progname();

enum class msg {
    // The user file, in both programs.
    noopen_kov,   // USERS.KOV cannot be opened
    noopen_new,   // USERS.NEW cannot be made
    noread_kov,   // a read of USERS.KOV failed
    noread_old,   // USERS.OLD cannot be looked at
    noread_new,   // USERS.NEW cannot be looked at
    nowrite_new,  // a write of USERS.NEW failed
    inuse,        // another run holds USERS.KOV
    samename,     // USERS.OLD is USERS.KOV under another name
    already,      // USERS.KOV is in the version 1.82 layout
    notold,       // USERS.KOV is of another old version
    toomany,      // more users than the format holds
    notdone,      // the closing line after a rename that failed
    nowrite_log,  // the record of the upgrade cannot be written
    noread_log,   // the record of an upgrade cannot be read
    noread_cut,   // the record put aside after a run cut off cannot be read
    notrecord,    // UPGRADE.LOG is there but is no record of ours
    twonames,     // one of the names in two spellings
    ground,       // root, where another account can change the directory
    cutoff,       // a run was cut off before it replaced USERS.KOV
    listcut,      // a run was cut off before it replaced ACTIONS.KOV
    mergecut,     // a --merge-only was cut off
    // The action list merge, in KOVLIFT only.
    noopen_actions,   // ACTIONS.KOV cannot be replaced
    nowrite_actions,  // a write of the new list failed
    noopen_action,    // ACTION.KOV cannot be opened
    noopen_talktype,  // TALKTYPE.KOV cannot be opened
    noread_action,    // a read of ACTION.KOV failed
    noread_talktype,  // a read of TALKTYPE.KOV failed
    cantundo,     // --undo refused
    undocut,      // an undo was cut off
    count_
};

// The sentence as this program prints it, with its line ends.
const char* text(msg m);
// Prints it on the console. The last one printed is kept: the message a
// run stopped with (a run that goes on after a failure stops with the
// later one), which the check names as its verdict.
void say(msg m);
std::optional<msg> lastsaid();
void forgetsaid();
// Prints it, as a word on the way rather than a stop (a list that is not
// there ends the merge and is no failure). It is kept as say() keeps its
// own: where the run fails all the same (--merge-only without the lists),
// it is the message the run ends with.
void mention(msg m);

}  // namespace kov
