// KOVLIFT's stages: the action list merge, and the version 1.0x user
// conversion (its row: common/v10x.cpp).
#pragma once

#include "program.h"
#include "text.h"
#include "userfile.h"

namespace kov {

// The program: the options, then the stages in order. Returns the exit
// status.
int kovlift_main(int argc, char** argv);

// A run: the examination, the merge, the user conversion and the
// replacement, noted in j. The check runs it too, with its writes held
// back. Returns the exit status.
int liftrun(const opts& o, journal& j);
// --merge-only: the action list merge on its own, added to the record of
// the upgrade where there is one.
int mergeonly(const opts& o, journal& j);

// The lists' part of the examination: reads ACTION.KOV and TALKTYPE.KOV to
// their ends before anything is written, noting their entries, their cut
// lines and the lines that make no whole record. Refuses v when one is
// there but cannot be read; a missing one is no failure.
void examinelists(verdict& v);

// Builds ACTIONS.KOV from ACTION.KOV and TALKTYPE.KOV, asking first when
// ACTIONS.KOV exists (yes: answered Y without asking). The entries go to
// ACTIONS.NEW (out), written whole and synced, which placelist() puts in
// ACTIONS.KOV's place: the run's replacement, once the users are whole on
// the disk too, or --merge-only at once. Without ACTION.KOV an existing
// ACTIONS.KOV is kept. Always returns; false when the merge failed (it
// says why, and ACTIONS.KOV is as it was).
bool mergeactions(bool yes, journal& j, plat::newfile& out);
// Removes an ACTIONS.NEW that a run cut off left (as the examination, v,
// found it), where this one wrote none (out): nothing will put it in
// place, and its presence would say it never got there.
void dropstale(const plat::newfile& out, const verdict& v);
// Puts the new list, where the merge made one, in ACTIONS.KOV's place,
// durably. Returns what came of it as placer's bits: in place, failed
// (said; where it is not in place ACTIONS.KOV is as it was, and the new
// list stays with out, which removes it when it goes), or 0 where there
// was no list to put.
int placelist(plat::newfile& out, journal& j);

// Converts the records of one open old list into five-line entries of the
// given kind, showing the counter after each. Returns the entries written,
// or -1 when writing to out failed (the list stops there).
int convlist(plat::file& out, plat::textreader& src, const char* kind, size_t headw, size_t textw);

// --verify for ACTIONS.KOV: against the merge of the two lists, where the
// record says the run wrote it, the first ten lines that differ listed
// (all with verbose). Returns 0 alike (or not compared), 1 different, 2
// when a file cannot be read.
int verifyactions(bool verbose);
// The same comparison, unsaid: *lines the lines of ACTIONS.KOV that differ
// from the merge. Returns 0, or 2 where a file cannot be read (said).
int actionsdiffer(int* lines);

}  // namespace kov
