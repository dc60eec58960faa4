#include "kovhop.h"

const utexts hoptexts = {
    "kovhop",
    "\nCan't open USERS.KOV!\n\n",
    "\nCan't open USERS.NEW!\n\n",
    "\nCan't read USERS.KOV!\n\n",
    "\nCan't write USERS.NEW!\n\n",
    "\nUSERS.KOV is in use by another run!\n\n",
    "\nUSERS.OLD is USERS.KOV under another name!\n\n",
    "\nUSERS.KOV is already in the version 1.82 layout!\n\n",
    "\nUSERS.KOV is not a version 1.80wb user file!\n\n",
    "\nUSERS.KOV holds more than 32767 users!\n\n",
    "1.80wb",
};

namespace {
const char* const opening = "\nConverting USERS.KOV: %-5i";
}  // namespace

int convhop(uconv& c) {
    if (!ubegin(c)) return c.status;
    plat::sayf(opening, 0);
    udat u;
    int i = 0;
    for (; i < c.count; i++) {
        if (!uread(c, i, u.b)) return c.status;
        uclear(u, hopsize);
        umark(u);
        if (!uwrite(c, i, u)) return c.status;
        plat::count(i);
    }
    if (!uclose(c)) return c.status;
    ucounted(i);
    int status = ureplace();
    uend(c);
    return status;
}

int checkhop(uconv& c) {
    const char* stop = ureport(c);
    if (!stop) plat::sayf("Users: %d would be converted.\n", c.count);
    const char* rest = ucheck(c, stop ? 0 : (uint64_t)c.count * usize);
    uend(c);
    if (!stop) stop = rest;
    uverdict(stop);
    return stop ? 1 : 0;
}
