#include <cstdio>
#include <cstring>

#include "kovlift.h"

namespace {

const char* const ACTIONS = "ACTIONS.KOV";
const char* const NEWACTIONS = "ACTIONS.NEW";

struct list {
    const char* name;
    const char* kind;
    size_t headw, textw;  // read widths: the longest line read whole, + 1
    const char* nomsg;
    const char* noread;
    const char* opening;
    const char* closing;
};

const list lists[] = {
    {"ACTION.KOV", "NORMAL", 10, 255, "\nCan't open ACTION.KOV!!\n\n",
     "\nCan't read ACTION.KOV!!\n\n",
     "\nConverting old style ACTION.KOV  :  %-5i",
     "\b\b\b\b\b%i Actions converted.\n"},
    {"TALKTYPE.KOV", "TALKTYPE", 9, 254, "\nCan't open TALKTYPE.KOV!!\n\n",
     "\nCan't read TALKTYPE.KOV!!\n\n",
     "Converting old style TALKTYPE.KOV:  %-5i",
     "\b\b\b\b\b%i TalkTypes converted.\n"},
};

const char* const question = "\nACTIONS.KOV exists!  Overwrite (y/N)? ";
const char* const noopen = "\nCan't open ACTIONS.KOV!!\n\n";
const char* const building = "\nBuilding ACTIONS.KOV...\n";
const char* const nowrite = "\nCan't write ACTIONS.KOV!!\n\n";
const char* const done = "\nDone!  %i entries written to ACTIONS.KOV.\n\n";

// One line read turned into a field: the text up to its first zero byte,
// without its line feed, followed by exactly one line feed. name: report
// the line when it was cut (the check).
bool field(plat::tin* src, char* buf, size_t w, size_t* n, const char* name) {
    if (!plat::tline(src, buf, w, n)) return false;
    if (name && src->cut) plat::sayf("%s line %ld is cut to %d characters.\n", name, src->lines, (int)(w - 1));
    const void* zero = memchr(buf, 0, *n);
    if (zero) *n = (size_t)(static_cast<const char*>(zero) - buf);
    if (*n > 0 && buf[*n - 1] == '\n') --*n;
    buf[(*n)++] = '\n';
    return true;
}

// The four fields of the next record; false when the list has no whole
// record left. A record cut short by a read error is no record.
bool record(plat::tin* src, size_t headw, size_t textw, char line[4][500], size_t len[4],
            const char* name) {
    for (int k = 0; k < 4; k++)
        if (!field(src, line[k], k == 0 ? headw : textw, &len[k], name)) return false;
    return !src->fail;
}

// Whether ACTIONS.KOV may be replaced; why not, in words.
bool replaceable(char* why, size_t n) {
    plat::info a, u, a2;
    plat::err e = plat::look(ACTIONS, false, &a);
    if (!e && (a.k == plat::kind::dir)) e = plat::notregular;
    if (!e && a.k == plat::kind::file) e = plat::writable(ACTIONS);
    if (e) {
        plat::reason(e, why, n);
        return false;
    }
    // The merge takes the name ACTIONS.KOV, and first the name ACTIONS.NEW:
    // neither may be the only name of the users.
    const char* const names[] = {ACTIONS, NEWACTIONS};
    if (!plat::look("USERS.KOV", true, &u) && u.k == plat::kind::file)
        for (const char* name : names)
            if (!plat::look(name, false, &a2) && a2.k == plat::kind::file && a2.dev == u.dev &&
                a2.ino == u.ino) {
                snprintf(why, n, "%s is USERS.KOV under another name", name);
                return false;
            }
    return true;
}

// The new list goes in place of the old only once it is whole and on the
// disk; until then ACTIONS.KOV stays exactly as it was.
bool putinplace(plat::file* out) {
    plat::err e = plat::sync(out);
    plat::err x = plat::close(out);
    if (!e) e = x;
    if (!e) e = plat::replace(NEWACTIONS, ACTIONS);
    if (e) {
        plat::remove(NEWACTIONS);
        plat::say(nowrite);
        plat::tell(ACTIONS, e);
        return false;
    }
    plat::syncdir();
    return true;
}

// Drops the new list; returns why it failed when it was a write.
plat::err abandon(plat::file* out) {
    plat::err e = plat::close(out);
    plat::remove(NEWACTIONS);
    return e;
}

// What the old list's successor is made like: the ACTIONS.KOV it replaces,
// else ACTION.KOV; *like false when neither is a file. A look that fails
// fails the merge: the new list must not quietly take other rights.
plat::err model(plat::meta* m, bool* like) {
    plat::info i;
    const char* const names[] = {ACTIONS, lists[0].name};
    *like = false;
    for (const char* name : names) {
        if (plat::err e = plat::look(name, true, &i)) return e;
        if (i.k == plat::kind::file) {
            *m = i.m;
            *like = true;
            return 0;
        }
    }
    return 0;
}

}  // namespace

int convlist(plat::file* out, plat::tin* src, const char* kind, size_t headw,
             size_t textw) {
    char line[4][500];
    size_t len[4];
    int count = 0;
    while (!src->end) {
        if (!record(src, headw, textw, line, len, nullptr)) break;
        if (plat::tput(out, kind, strlen(kind)) || plat::tput(out, "\n", 1)) return -1;
        for (int k = 0; k < 4; k++)
            if (plat::tput(out, line[k], len[k])) return -1;
        count++;
        plat::count(count);
    }
    return count;
}

bool mergeactions(bool yes) {
    if (plat::exists(ACTIONS)) {
        plat::say(question);
        int c = yes ? 'Y' : plat::key(question);
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        // Only a printable key is echoed: a control byte would act on the
        // terminal instead of showing.
        if (c >= 32 && c < 127) {
            char ch = (char)c;
            plat::sayn(&ch, 1);
        }
        plat::say("\n");
        if (c != 'Y') {
            plat::say("\n");
            return true;
        }
    }

    char why[200];
    if (!replaceable(why, sizeof why)) {
        plat::say(noopen);
        plat::note("%s: %s", ACTIONS, why);
        return false;
    }
    plat::meta m;
    bool like;
    plat::file* out;
    plat::err e = model(&m, &like);
    if (e) {
        plat::say(noopen);
        plat::tell(ACTIONS, e);
        return false;
    }
    e = plat::create(NEWACTIONS, &out);
    if (!e && like && (e = plat::setmeta(out, m))) abandon(out);
    if (e) {
        plat::say(noopen);
        plat::tell(NEWACTIONS, e);
        return false;
    }
    plat::say(building);

    int total = 0;
    for (const list& l : lists) {
        plat::file* f;
        if ((e = plat::openr(l.name, &f))) {
            plat::say(l.nomsg);
            plat::tell(l.name, e);
            // A missing list is no failure: the entries so far are the new
            // list. One that is there but cannot be read (a directory, no
            // right to it) must not cost the earlier list.
            if (plat::why(e) == plat::cause::missing) return putinplace(out);
            abandon(out);
            return false;
        }
        plat::sayf(l.opening, 0);
        plat::tin src(f);
        int n = convlist(out, &src, l.kind, l.headw, l.textw);
        plat::close(f);
        if (n < 0) {
            e = abandon(out);
            plat::say(nowrite);
            plat::tell(NEWACTIONS, e);
            return false;
        }
        // A list cut short by a read error must not pass for a whole one.
        if (src.fail) {
            abandon(out);
            plat::say(l.noread);
            plat::tell(l.name, src.fail);
            return false;
        }
        plat::sayf(l.closing, n);
        total += n;
    }

    if (!putinplace(out)) return false;
    plat::sayf(done, total);
    return true;
}

const char* checkactions(bool yes, uint64_t* bytes) {
    const char* stop = nullptr;
    char why[200];
    *bytes = 0;
    if (plat::exists(ACTIONS))
        plat::say(yes ? "ACTIONS.KOV exists: --yes replaces it without asking.\n"
                      : "ACTIONS.KOV exists: the run would ask before replacing it.\n");
    if (!replaceable(why, sizeof why)) {
        plat::sayf("ACTIONS.KOV cannot be replaced (%s).\n", why);
        stop = noopen;
    }
    for (const list& l : lists) {
        plat::file* f;
        if (plat::err e = plat::openr(l.name, &f)) {
            plat::reason(e, why, sizeof why);
            plat::sayf("%s cannot be opened (%s): the merge would stop there.\n", l.name, why);
            break;
        }
        plat::tin src(f);
        char line[4][500];
        size_t len[4];
        long entries = 0;
        while (!src.end && record(&src, l.headw, l.textw, line, len, l.name)) {
            entries++;
            *bytes += strlen(l.kind) + 2 + len[0] + len[1] + len[2] + len[3] + 4;
        }
        plat::close(f);
        plat::sayf("%s: %ld %s.\n", l.name, entries, entries == 1 ? "entry" : "entries");
        if (src.fail) {
            plat::reason(src.fail, why, sizeof why);
            plat::sayf("%s cannot be read to its end (%s).\n", l.name, why);
            if (!stop) stop = l.noread;
            break;
        }
    }
    return stop;
}
