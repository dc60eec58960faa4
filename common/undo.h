// --undo: the upgrade that UPGRADE.LOG records taken back, as one command.
//
// The record says what the upgrade did; the directory says how far an
// undo cut off got. Before anything changes, USERS.KOV is held against the
// conversion of USERS.OLD, and ACTIONS.KOV against the merge of the lists,
// as --verify does: what the 1.82 system wrote since would be lost, and is
// not, unless --force says so. Then, in one held stretch, as the upgrade's
// replacement is: "undo: begun" on the disk; USERS.KOV deleted; USERS.OLD
// back as USERS.KOV; ACTIONS.OLD back as ACTIONS.KOV (or a list the upgrade
// made deleted); the directory synced; "undo: done" on the disk; the record
// renamed UNDONE.LOG, which no later run is refused by.
#pragma once

#include "check.h"
#include "journal.h"
#include "options.h"

namespace kov {

// What a program brings to it: its banner's words, and for a program that
// merges the lists, how many lines of ACTIONS.KOV differ from the merge of
// them as they stand (0, or 2 where a file cannot be read, said).
struct undoer {
    const tool* words = nullptr;
    int (*listsdiffer)(int* lines) = nullptr;
};
void setundoer(const undoer& u);

// The undo, or with the check's system in place its check. Returns the
// exit status: 0 undone, 1 refused or failed.
int undo(const opts& o, journal& j);

}  // namespace kov
