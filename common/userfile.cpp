#include "userfile.h"

#include <cstring>

void (*udate)(int*, int*, int*) = plat::today;

void uclear(udat& u, int from) {
    memset(u.b + from, 0, (size_t)(usize - from));
}

void umark(udat& u) { u.b[mark] = '?'; }

void ustamp(udat& u) {
    int y, m, d;
    udate(&y, &m, &d);
    u.b[convdate] = (unsigned char)(y & 0xff);
    u.b[convdate + 1] = (unsigned char)((y >> 8) & 0xff);
    u.b[convdate + 2] = (unsigned char)d;
    u.b[convdate + 3] = (unsigned char)m;
}

static void say3(const char* head, const char* bang) {
    plat::say(head);
    plat::say(bang);
    plat::say("\n\n");
}

// Stops the conversion: reports why, closes what is open and, once
// USERS.NEW has been emptied by this run, removes it.
static bool ufail(uconv& c, const char* what, int status) {
    say3(what, c.bang);
    if (c.old) plat::close(c.old);
    if (c.neu) {
        plat::close(c.neu);
        plat::remove("USERS.NEW");
    }
    c.old = c.neu = nullptr;
    c.status = status;
    return false;
}

bool uopen(uconv& c, int size, const char* bang) {
    c.old = c.neu = nullptr;
    c.size = size;
    c.count = 0;
    c.bang = bang;
    c.status = 0;
    c.old = plat::openr("USERS.KOV");
    if (!c.old) return ufail(c, "\nCan't open USERS.KOV", 0);
    uint64_t len;
    if (!plat::length(c.old, &len)) return ufail(c, "\nCan't read USERS.KOV", 1);
    if (len / (uint64_t)size > (uint64_t)umax)
        return ufail(c, "\nUSERS.KOV holds more than 32767 users", 1);
    c.count = (int)(len / (uint64_t)size);
    // Emptying a USERS.NEW that is USERS.KOV under another name (a link)
    // would destroy the only copy of the users.
    if (plat::same(c.old, "USERS.NEW")) return ufail(c, "\nCan't open USERS.NEW", 0);
    c.neu = plat::openw("USERS.NEW");
    if (!c.neu) return ufail(c, "\nCan't open USERS.NEW", 0);
    return true;
}

bool uread(uconv& c, int i, unsigned char* rec) {
    size_t got;
    if (!plat::seek(c.old, (uint32_t)i * (uint32_t)c.size) ||
        !plat::read(c.old, rec, (size_t)c.size, &got) || got != (size_t)c.size)
        return ufail(c, "\nCan't read USERS.KOV", 1);
    return true;
}

bool uwrite(uconv& c, int n, const udat& u) {
    if (!plat::seek(c.neu, (uint32_t)n * (uint32_t)usize) ||
        !plat::write(c.neu, u.b, usize))
        return ufail(c, "\nCan't write USERS.NEW", 1);
    return true;
}

bool uclose(uconv& c) {
    bool ok = plat::close(c.old);
    c.old = nullptr;
    if (!ok) return ufail(c, "\nCan't read USERS.KOV", 1);
    // Without the sync a power cut after the renames could leave an empty
    // USERS.KOV and the only good copy under USERS.OLD, deleted next run.
    ok = plat::sync(c.neu);
    if (!plat::close(c.neu)) ok = false;
    c.neu = nullptr;
    if (!ok) {
        plat::remove("USERS.NEW");
        return ufail(c, "\nCan't write USERS.NEW", 1);
    }
    return true;
}

// "\b\b\b\b\b%-5i" by hand: it is printed once per record, and printf's
// machinery costs more than the rest of a record's work.
void ucount(int n) {
    char s[32] = "\b\b\b\b\b";
    char digits[12];
    int k = 0;
    unsigned v = n < 0 ? 0u - (unsigned)n : (unsigned)n;
    do digits[k++] = (char)('0' + v % 10);
    while ((v /= 10) > 0);
    int len = 5;
    if (n < 0) s[len++] = '-';
    while (k > 0) s[len++] = digits[--k];
    while (len < 10) s[len++] = ' ';
    plat::sayn(s, (size_t)len);
}

void ureplace() {
    if (plat::remove("USERS.OLD")) plat::say("Killing older USERS.OLD...\n");
    plat::say("Renaming USERS.KOV to USERS.OLD...");
    if (!plat::rename("USERS.KOV", "USERS.OLD")) plat::say("Can't do!");
    plat::say("\nRenaming USERS.NEW to USERS.KOV...");
    if (!plat::rename("USERS.NEW", "USERS.KOV")) plat::say("Can't do!");
    plat::syncdir();
    plat::say("\n\nAll Done!  Enjoy KOV v1.82!\n\n");
}
