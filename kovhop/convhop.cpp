#include "kovhop.h"

#include "userfile.h"

int convhop() {
    uconv c;
    if (!uopen(c, 1024, "!")) return c.status;
    plat::sayf("\nConverting USERS.KOV: %-5i", 0);
    udat u;
    int i = 0;
    for (; i < c.count; i++) {
        if (!uread(c, i, u.b)) return c.status;
        uclear(u, 1024);
        umark(u);
        if (!uwrite(c, i, u)) return c.status;
        ucount(i);
    }
    if (!uclose(c)) return c.status;
    plat::sayf("\b\b\b\b\b%i Users Converted.\n\n", i);
    ureplace();
    return 0;
}
