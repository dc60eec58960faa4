// KOVLIFT: brings a KOV 1.0x installation up to version 1.82.
#include "kovlift.h"
#include "phase.h"

#include "names.h"

namespace kov {

namespace {

const tool lift = {
    true,
    "\nKOVLIFT - Converts KOV v1.0x to v1.82\n",
    "Usage: kovlift [OPTION]... [DIR]\n"
    "Bring the KOV 1.0x installation in DIR (the current directory if none is\n"
    "given) up to the version 1.82 layout: merge ACTION.KOV and TALKTYPE.KOV into\n"
    "ACTIONS.KOV, convert USERS.KOV, and keep the old user file as USERS.OLD.\n"
    "\n",
    "\n"
    "Reads ACTION.KOV, TALKTYPE.KOV and USERS.KOV; writes ACTIONS.KOV (through\n"
    "ACTIONS.NEW) and USERS.NEW, then renames USERS.KOV to USERS.OLD and\n"
    "USERS.NEW to USERS.KOV, and keeps a record of it all in UPGRADE.LOG. Stop\n"
    "the system that uses the installation, and keep a copy of it, before the run.\n"
    "Exit status: 0 done, 1 failed or refused, 2 wrong usage (--verify: 0 alike,\n"
    "1 different, 2 nothing to compare).\n"
    KOV_MANUAL("kovlift"),
    "kovlift (kov-upgrade) " KOV_VERSION "\n"
    "Converts a KOV 1.0x installation to the version 1.82 layout.\n"
    "Copyright (c) 2026 the kov-upgrade authors. MIT licence.\n",
};

const program kovlift_program = {
    .words = lift,
    .row = from10x,
    .run = liftrun,
    .mergeonly = mergeonly,
    .verifylists = verifyactions,
    .listsdiffer = actionsdiffer};

}  // namespace

int liftrun(const opts& o, journal& j) {
    banner(lift);
    plat::file users;  // USERS.KOV, held and locked to the end of the run
    j.found = examine(from10x, o, users, examinelists);
    if (!accepted(j.found)) return 1;
    plat::newfile list;  // ACTIONS.NEW, which the replacement puts in place once the users are
    bool merged = mergeactions(o.yes, j, list);
    dropstale(list, j.found);
    int status = convusers(from10x, users, j, [&](bool put) {
        if (put) return placelist(list, j);
        list.keep();
        return 0;
    });
    // What builds the list declined, once the run has said all else.
    if (j.merged == journal::merge::declined)
        plat::note("%s kept; '%s --merge-only' builds it from the lists", spelled(name::actions), progname());
    return merged ? status : 1;
}

int mergeonly(const opts& o, journal& j) {
    banner(lift);
    plat::file users;
    j.found = examinemerge(o, users, examinelists);
    if (!accepted(j.found)) return 1;
    plat::newfile list;
    // The list in place at once: there is nothing else to wait for. Without
    // ACTION.KOV its one job is not done, whether or not an ACTIONS.KOV
    // was there to keep. The record of the upgrade, where there is one of
    // ours, brackets the placing as it does the run's.
    bool merged = mergeactions(o.yes, j, list);
    dropstale(list, j.found);
    // From here the list may be in place: an interrupt says no more than
    // that it came.
    setphase(phase::holding);
    // What the list lost is told as a full run tells it.
    bool logged;
    int status = recordmerge(j, [&] { return placelist(list, j); }, &logged);
    telllosses(j, 0, logged);
    bool noaction = !j.found.lists.empty() && j.found.lists[0].missing;
    return merged && !noaction && status == 0 ? 0 : 1;
}

int kovlift_main(int argc, char** argv) { return kovmain(kovlift_program, argc, argv); }

}  // namespace kov
