// KOVHOP: brings the user file of a KOV 1.80wb installation in the current
// directory up to version 1.82. It takes no arguments.
#include "userfile.h"

int main() {
    plat::say("\nKOVHOP - Converts KOV v1.80wb to v1.82\n");
    plat::say("By Wendle, Korvane Software(TM)\n");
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
