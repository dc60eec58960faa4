#include "userfile.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const KOV = "USERS.KOV";
const char* const NEW = "USERS.NEW";
const char* const OLD = "USERS.OLD";

const char* const killing = "Killing older USERS.OLD...\n";
const char* const renaming_kov = "Renaming USERS.KOV to USERS.OLD...";
const char* const renaming_new = "\nRenaming USERS.NEW to USERS.KOV...";
const char* const cantdo = "Can't do!";
const char* const alldone = "\n\nAll Done!  Enjoy KOV v1.82!\n\n";
const char* const counted = "\b\b\b\b\b%i Users Converted.\n\n";

bool sameid(const plat::info& a, const plat::info& b) {
    return a.k == plat::kind::file && b.k == plat::kind::file && a.dev == b.dev && a.ino == b.ino;
}

// Stops the conversion: reports why, closes what is open and, once this
// run has made a USERS.NEW, removes it.
bool ufail(uconv& c, const char* msg, const char* name, plat::err e) {
    plat::say(msg);
    if (e) plat::tell(name, e);
    if (c.old) plat::close(c.old);
    if (c.neu) {
        plat::close(c.neu);
        plat::remove(NEW);
    }
    c.old = c.neu = nullptr;
    c.status = 1;
    return false;
}

// What both converters write: "?" at byte 925 and nothing from byte 1024.
bool converted(plat::file* f, uint64_t len, plat::err* e) {
    if (len == 0 || len % usize != 0) return false;
    udat u;
    for (uint64_t at = 0; at < len; at += usize) {
        size_t got;
        if ((*e = plat::seek(f, (uint32_t)at)) || (*e = plat::read(f, u.b, usize, &got))) return false;
        if (got != usize || u.b[mark] != '?') return false;
        for (int i = 1024; i < usize; i++)
            if (u.b[i] != 0) return false;
    }
    return true;
}

// The layout rules: a file that either converter wrote, or one of the
// other old version. force sets them aside.
bool layout(uconv& c, bool force) {
    plat::err e = 0;
    bool is182 = converted(c.old, c.len, &e);
    if (e) {
        c.refuse_err = e;
        c.refusal = c.t->noread_kov;
        return false;
    }
    // The two old record sizes, 787 and 1024: a length that only the other
    // one divides is the other version's file.
    uint64_t size = (uint64_t)c.size, other = size == 787 ? 1024 : 787;
    bool notold = c.len % other == 0 && c.len % size != 0;
    if (is182)
        c.rule = "every 2048-byte record in it is marked and ends as a converted one does";
    else if (notold)
        c.rule = size == 787 ? "its length is a multiple of 1024 (version 1.80wb), not of 787"
                             : "its length is a multiple of 787 (version 1.0x), not of 1024";
    if (!c.rule) return true;
    if (force) {
        c.forced = true;
        return true;
    }
    c.refusal = is182 ? c.t->already : c.t->notold;
    return false;
}

}  // namespace

const char* const unotdone = "\n\nNot done!  The converted users are in USERS.NEW.\n\n";

void uclear(udat& u, int from) {
    memset(u.b + from, 0, (size_t)(usize - from));
}

void umark(udat& u) { u.b[mark] = '?'; }

void ustamp(udat& u) {
    int y, m, d;
    plat::today(&y, &m, &d);
    u.b[convdate] = (unsigned char)(y & 0xff);
    u.b[convdate + 1] = (unsigned char)((y >> 8) & 0xff);
    u.b[convdate + 2] = (unsigned char)d;
    u.b[convdate + 3] = (unsigned char)m;
}

bool uexamine(uconv& c, int size, const utexts& t, bool force) {
    c = uconv{};
    c.t = &t;
    c.size = size;
    if ((c.openerr = plat::openr(KOV, &c.old))) {
        c.old = nullptr;
        return true;
    }
    // Another run at work here would delete the USERS.OLD this one makes.
    // A file system without locks has nothing to hold: the run goes on.
    if (plat::err e = plat::lock(c.old)) {
        if (plat::why(e) == plat::cause::busy) {
            c.refusal = t.inuse;
            return false;
        }
    }
    // The replacement deletes USERS.OLD: it must not be the users.
    plat::info old;
    if ((c.refuse_err = plat::stat(c.old, &c.kov)) || (c.refuse_err = plat::length(c.old, &c.len))) {
        c.refusal = t.noread_kov;
        return false;
    }
    if (!plat::look(OLD, true, &old) && sameid(c.kov, old)) {
        c.refusal = t.samename;
        return false;
    }
    if (!layout(c, force)) return false;
    if (c.len / (uint64_t)size > (uint64_t)umax) {
        c.refusal = t.toomany;
        return false;
    }
    c.count = (int)(c.len / (uint64_t)size);
    return true;
}

int urefuse(uconv& c) {
    plat::say(c.refusal);
    if (c.refuse_err)
        plat::tell(KOV, c.refuse_err);
    else if (c.refusal == c.t->already || c.refusal == c.t->notold)
        plat::note("USERS.KOV: %s; --force converts it all the same", c.rule);
    else if (c.refusal == c.t->inuse)
        plat::note("USERS.KOV: locked by another run in this directory");
    else if (c.refusal == c.t->samename)
        plat::note("USERS.OLD: the same file as USERS.KOV; remove that name and run again");
    else if (c.refusal == c.t->toomany)
        plat::note("USERS.KOV: %llu records; the format holds %d", (unsigned long long)(c.len / (uint64_t)c.size),
                   umax);
    uend(c);
    return 1;
}

bool ubegin(uconv& c) {
    if (c.openerr) {
        plat::say(c.t->noopen_kov);
        plat::tell(KOV, c.openerr);
        c.status = 1;
        return false;
    }
    // Creating USERS.NEW removes what stands under that name. When that is
    // the users themselves (USERS.KOV a link to it), stop.
    plat::info neu;
    if (!plat::look(NEW, false, &neu) && sameid(c.kov, neu)) {
        plat::note("%s: is USERS.KOV under another name", NEW);
        return ufail(c, c.t->noopen_new, NEW, 0);
    }
    if (plat::err e = plat::create(NEW, &c.neu)) {
        c.neu = nullptr;
        return ufail(c, c.t->noopen_new, NEW, e);
    }
    // The new file is the old one's successor: the same owner and rights,
    // before it holds a single user.
    if (plat::err e = plat::setmeta(c.neu, c.kov.m)) return ufail(c, c.t->noopen_new, NEW, e);
    return true;
}

bool uread(uconv& c, int i, unsigned char* rec) {
    size_t got;
    plat::err e = plat::seek(c.old, (uint32_t)i * (uint32_t)c.size);
    if (!e) e = plat::read(c.old, rec, (size_t)c.size, &got);
    if (!e && got != (size_t)c.size) {
        // Shorter than its length said a moment ago: something else cut it.
        plat::note("%s: ends inside record %d", KOV, i);
    }
    if (e || got != (size_t)c.size) return ufail(c, c.t->noread_kov, KOV, e);
    return true;
}

bool uwrite(uconv& c, int n, const udat& u) {
    plat::err e = plat::seek(c.neu, (uint32_t)n * (uint32_t)usize);
    if (!e) e = plat::write(c.neu, u.b, usize);
    if (e) return ufail(c, c.t->nowrite_new, NEW, e);
    return true;
}

bool uclose(uconv& c) {
    // Without the sync a power cut after the renames could leave an empty
    // USERS.KOV and the only good copy under USERS.OLD, deleted next run.
    plat::err e = plat::sync(c.neu);
    plat::err x = plat::close(c.neu);
    c.neu = nullptr;
    if (e || x) {
        plat::remove(NEW);
        return ufail(c, c.t->nowrite_new, NEW, e ? e : x);
    }
    return true;
}

void ucounted(int n) { plat::sayf(counted, n); }

int ureplace() {
    // From the first step to the last the directory changes in ways that
    // only make sense together: no Ctrl-C or hang-up between them.
    plat::hold();
    plat::err e = plat::remove(OLD);
    if (!e) plat::say(killing);
    else if (plat::why(e) != plat::cause::missing) plat::tell(OLD, e);
    bool ok = true;
    plat::say(renaming_kov);
    if ((e = plat::rename(KOV, OLD))) {
        plat::say(cantdo);
        plat::tell("USERS.KOV to USERS.OLD", e);
        ok = false;
    }
    plat::say(renaming_new);
    if ((e = plat::rename(NEW, KOV))) {
        plat::say(cantdo);
        plat::tell("USERS.NEW to USERS.KOV", e);
        ok = false;
    }
    // Best effort: the renames are done whatever it says.
    plat::syncdir();
    plat::say(ok ? alldone : unotdone);
    plat::release();
    return ok ? 0 : 1;
}

void uend(uconv& c) {
    if (c.old) plat::close(c.old);
    c.old = nullptr;
}
