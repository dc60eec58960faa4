// The examination: everything a run reads before it writes its first byte,
// decided once into a verdict. What comes after reads the verdict and
// never asks the files again; the advice for the operator is a function of
// it alone.
#pragma once

#include "options.h"
#include "platform.h"
#include "verdict.h"
#include "versions.h"

namespace kov {

// The lists' part of the examination, where the program has lists: notes
// each in v.lists, or refuses v.
using listexam = void (*)(verdict& v);

// The examination of a run: root's ground, the names, USERS.KOV (opened
// and locked into kov, which the run holds until it ends), UPGRADE.LOG and
// USERS.OLD, and the lists. --force sets aside the rule that the file is of
// this program's old version and the halves rule, and nothing else. Each
// examination first refuses root in a directory that another account can
// change, before anything is opened.
verdict examine(const version& cv, const opts& o, plat::file& kov, listexam lists);
// For --merge-only: the names, the lock of USERS.KOV where there is one,
// and the lists.
verdict examinemerge(const opts& o, plat::file& kov, listexam lists);
// For --verify: the names alone.
verdict examinenames(const opts& o, bool records = true);

// Opens and locks USERS.KOV (kov); false, v saying why, where it cannot.
bool lockusers(plat::file& kov, verdict& v);

// An ACTIONS.NEW stands: a list written and not (yet) in its place. A link
// there is none, unless what it leads to cannot be told either; one that
// cannot be looked at (why) may be, and counts as standing.
bool standing(plat::err* why);

// The halves rule in words: the one sign of a converted file that --force
// passes.
std::string halveswords(const verdict& v);

// What a run that goes on says of what was found: the rule --force passed,
// the bytes and lines that nothing reads.
void tellfound(const verdict& v);
// The refusal's message on the console, and on standard error why and what
// to do.
void refuse(const verdict& v);
// The advice of the refusal alone, on standard error, for a command that
// says its own message (--undo).
void advise(const verdict& v);

}  // namespace kov
