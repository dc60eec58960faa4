// KOVHOP: brings the user file of a KOV 1.80wb installation up to version
// 1.82.
#include "kovhop.h"

namespace {

const tool hop = {
    "kovhop",
    "\nKOVHOP - Converts KOV v1.80wb to v1.82\n",
    "Usage: kovhop [OPTION]... [DIR]\n"
    "Bring the user file of the KOV 1.80wb installation in DIR (the current\n"
    "directory if none is given) up to the version 1.82 layout, and keep the old\n"
    "user file as USERS.OLD.\n"
    "\n"
    "  -n, --check    report what a run would do, and write nothing\n"
    "  -f, --force    convert a USERS.KOV whose layout is not that of version 1.80wb\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Reads USERS.KOV; writes USERS.NEW, then renames USERS.KOV to USERS.OLD and\n"
    "USERS.NEW to USERS.KOV. Keep a copy of the installation before the run.\n"
    "Exit status: 0 done, 1 failed or refused, 2 wrong usage.\n"
    "Manual: man kovhop\n",
    "kovhop (kov-upgrade) " KOV_VERSION "\n"
    "Converts a KOV 1.80wb user file to the version 1.82 layout.\n"
    "Copyright (c) 2026 the kov-upgrade authors. MIT licence.\n",
    false,
};

}  // namespace

int main(int argc, char** argv) {
    plat::start();
    plat::program(hop.name);
    opts o;
    if (int s = options(argc, argv, hop, &o); s >= 0) return s;
    banner(hop);
    uconv c;
    bool ok = uexamine(c, hopsize, hoptexts, o.force);
    if (o.check) return finish(checkhop(c));
    if (!ok) return finish(urefuse(c));
    return finish(convhop(c));
}
