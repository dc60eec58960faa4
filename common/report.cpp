// The check report's lines that both programs share: what USERS.KOV is,
// what else stands in the directory, and the verdict.
#include <cstdio>
#include <cstring>

#include "userfile.h"

namespace {
const char* const NEW = "USERS.NEW";
const char* const OLD = "USERS.OLD";
}  // namespace

void ushow(const unsigned char* s, int width) {
    char buf[8];
    plat::say("\"");
    for (int i = 0; i < width && s[i]; i++) {
        if (s[i] >= 32 && s[i] < 127 && s[i] != '"' && s[i] != '\\') {
            plat::sayn(reinterpret_cast<const char*>(s + i), 1);
        } else {
            snprintf(buf, sizeof buf, "\\x%02x", s[i]);
            plat::say(buf);
        }
    }
    plat::say("\"");
}

const char* ucheck(const uconv& c, uint64_t need) {
    const char* stop = nullptr;
    plat::info i;
    plat::err e;
    char why[200];
    if (!plat::look(OLD, false, &i) && i.k != plat::kind::none) {
        if (i.k == plat::kind::dir) {
            plat::say("USERS.OLD is a directory: it cannot be deleted, so the renames would fail.\n");
            stop = unotdone;
        } else {
            plat::say("USERS.OLD exists: the run would delete it.\n");
        }
    }
    if (!plat::look(NEW, false, &i) && i.k != plat::kind::none) {
        if (i.k == plat::kind::dir) {
            plat::say("USERS.NEW is a directory: the run could not create USERS.NEW.\n");
            if (!stop) stop = c.t->noopen_new;
        } else {
            plat::say("USERS.NEW exists: the run would replace it.\n");
        }
    }
    if ((e = plat::writable("."))) {
        plat::reason(e, why, sizeof why);
        plat::sayf("The directory cannot be written (%s).\n", why);
        if (!stop) stop = c.t->noopen_new;
    } else {
        plat::say("The directory can be written.\n");
    }
    uint64_t avail;
    if (!plat::space(&avail)) {
        plat::sayf("Free space: %llu KiB; the run writes %llu KiB.\n", (unsigned long long)(avail / 1024),
                   (unsigned long long)((need + 1023) / 1024));
        if (avail < need && !stop) stop = c.t->nowrite_new;
    }
    return stop;
}

const char* ureport(const uconv& c) {
    char why[200];
    plat::say("\nCheck only: nothing is written, renamed or deleted.\n");
    if (c.openerr) {
        plat::reason(c.openerr, why, sizeof why);
        plat::sayf("USERS.KOV cannot be opened (%s).\n", why);
        return c.t->noopen_kov;
    }
    if (c.refusal == c.t->inuse) {
        plat::say("USERS.KOV is locked by another run at work in this directory.\n");
        return c.refusal;
    }
    if (c.refuse_err) {
        plat::reason(c.refuse_err, why, sizeof why);
        plat::sayf("USERS.KOV cannot be read (%s).\n", why);
        return c.refusal;
    }
    plat::sayf("USERS.KOV: %llu bytes, %llu records of %d bytes", (unsigned long long)c.len,
               (unsigned long long)(c.len / (uint64_t)c.size), c.size);
    if (c.len % (uint64_t)c.size)
        plat::sayf(" and %llu bytes more, which are not read", (unsigned long long)(c.len % (uint64_t)c.size));
    plat::sayf("; the limit is %d records.\n", umax);
    if (c.rule)
        plat::sayf("Layout: not version %s: %s; %s.\n", c.t->version, c.rule,
                   c.forced ? "--force converts it all the same" : "refused (--force converts it)");
    else
        plat::sayf("Layout: version %s.\n", c.t->version);
    if (c.refusal == c.t->samename) plat::say("USERS.OLD is USERS.KOV under another name.\n");
    return c.refusal;
}

void uverdict(const char* stop) {
    if (!stop) {
        plat::say("Verdict: the run would succeed.\n");
        return;
    }
    // The message as the run would print it, on one line.
    const char* s = stop;
    while (*s == '\n') s++;
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == '\n') n--;
    plat::say("Verdict: the run would stop with \"");
    plat::sayn(s, n);
    plat::say("\".\n");
}
