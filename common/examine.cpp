#include "examine.h"

#include <algorithm>
#include <cstdint>

#include "layout.h"
#include "names.h"
#include "verify.h"
#include "versions.h"

namespace kov {

std::string halveswords(const verdict& v) {
    const fit* rest = v.judged ? halves(*v.judged) : nullptr;
    std::string w = "its 2048-byte records hold their texts in their first half only, as version 1.82 ones do";
    if (rest)
        w += " (" + std::to_string(rest->holds) + " of " + std::to_string(rest->tried) + " second halves hold texts)";
    return w;
}

namespace {

const char* kovname() { return spelled(name::kov); }
const char* newname() { return spelled(name::neu); }
const char* oldname() { return spelled(name::old); }

bool sameid(const plat::info& a, const plat::info& b) {
    return a.k == plat::kind::file && b.k == plat::kind::file && a.dev == b.dev && a.ino == b.ino;
}


// Root does not work where another account can change the ground under
// it: a name there may be a link or a file put in place to make root read,
// or give away, what that account may not. That account's own run needs
// none of root's rights.
bool ground(const opts& o, verdict& v) {
    v.words = o.words;
    v.dir = o.dir;
    if (!plat::privileged()) return true;
    plat::info d;
    plat::rights r;
    if (!(v.reason = plat::look(".", false, &d)) && !(v.reason = plat::rightsof(".", d, &r))) {
        v.changers = plat::changers(r);
        v.dirowner = d.m.uid;
        v.dirgroup = d.m.gid;
        if (v.changers.empty()) return true;
        v.mount = plat::frommount();
    }
    v.why = refusal::ground;
    return false;
}

// The directory's names, in any spelling; false when one stands in two.
bool names(verdict& v) {
    if (learnnames(&v.spelling[0], &v.spelling[1])) return true;
    v.why = refusal::twonames;
    return false;
}

// UPGRADE.LOG cannot be read (v.reason): what it is decides the advice,
// what a read error leaves (there: it was opened), what a link to nothing
// pointed to. Returns false, the run refused.
bool unreadable(verdict& v, bool there) {
    v.why = refusal::norecord;
    v.recordopened = there;
    plat::info i;
    if (v.reason == plat::dangling && !plat::look(spelled(name::record), false, &i)) v.recordto = i.target;
    return false;
}

// A record that says its upgrade was undone is UNDONE.LOG whatever its
// name: put under it first. One whose undo began and never said done is
// an undo cut off, which its own command finishes.
bool undone(verdict& v) {
    record r;
    bool there;
    if ((v.reason = readrecord(&r, &there))) return unreadable(v, there);
    // Read once: the stages after take it from here.
    v.recordread = true;
    if (there) v.rec = r;
    if (!there || !r.ours || r.undo == record::undoing::none) return true;
    if (r.undo == record::undoing::begun) {
        v.why = refusal::undocut;
        return false;
    }
    if (plat::err e = plat::replace(spelled(name::record), spelled(name::undone))) {
        plat::tell(spelled(name::record), e);
    } else {
        v.rec.reset();
        plat::syncdir();
        plat::note("%s: the record of an upgrade that was undone: renamed %s", spelled(name::record),
                   spelled(name::undone));
    }
    return true;
}

// USERS.OLD as an old user file, and how much of it USERS.KOV (kov, of
// len bytes) carries: emptied or carried where USERS.KOV is its
// conversion, else no. Only a USERS.KOV of whole 2048-byte records is
// asked; v.oldrow says which old version USERS.OLD is, v.carries how many
// of its users USERS.KOV holds.
converted fromold(plat::file& kov, uint64_t len, verdict& v) {
    if (len % v182::size != 0) return converted::no;
    plat::file o;
    uint64_t olen;
    judgement oj;
    if (o.openr(oldname()) || o.size(&olen) || judge(o, olen, &oj)) return converted::no;
    v.oldrow = oldversion(oj, olen);
    if (!v.oldrow || olen < (uint64_t)v.oldrow->size) return converted::no;
    if (len == 0) return converted::emptied;
    if (carried(kov, len, o, olen, *v.oldrow, &v.carries)) return converted::no;
    // Most of them: a user or two changed or gone since is no new file.
    if (v.carries.kept == 0 || 4 * v.carries.carried < 3 * v.carries.kept) return converted::no;
    return converted::carried;
}

// Content that disagrees with the length overrules it only on this many
// records that hold something: on fewer, the file cannot be told.
constexpr int enough = 8;

// The file must be of this program's old version. Records that hold
// nothing count for no layout. The content decides where it is plain: a
// file plainly of another layout is refused, naming its program; one
// plainly of this layout is converted. Where the length disagrees (it
// fits another row's record size and not this one's, or this one's and
// not that of the layout the content reads as), the content decides only
// on eight records that hold something or more, and plain at three
// records against every other row as its share stands; else the file
// cannot be told. A file whose content says nothing (no text of any
// layout, and no byte that is no text; every slot empty among them) goes
// by its length: refused where only one other row's record size fits it,
// naming that row's program, and cannot be told where several do; else
// converted. Where no layout is plain, the length decides only for a
// whole number of this program's records whose share of this layout is
// ahead of every other row's (or level with one whose record size does
// not fit the length); else the file cannot be told, as one that holds no
// text of any layout and bytes that are none. Sets v.rule to the rule that
// refuses it, in words, v.otherrow to the row it reads as where there is
// one, and v.untold where it cannot be told; v.bycontent where the
// content, not the length, took it for this program's.
void versionrule(verdict& v) {
    const version& own = *v.row;
    const judgement& g = *v.judged;
    const fit& m = sampled(g, own);
    uint64_t length = v.file->length;
    bool two = versions().size() == 2;
    std::string sizes;  // of the other rows that fit: "1024 (version 1.80wb)"
    int fitting = 0;
    for (const version* r : versions()) {
        if (r == &own || length % (uint64_t)r->size != 0) continue;
        if (!v.otherrow) v.otherrow = r;
        fitting++;
        sizes += (sizes.empty() ? "" : " and ") + std::to_string(r->size) + " (version " + r->name + ")";
    }
    bool fitsmine = length % (uint64_t)own.size == 0, fitsother = fitting > 0;
    bool againstlength = fitsother && !fitsmine;
    std::string bylength = "its length is a multiple of " + sizes + ", not of " + std::to_string(own.size);
    std::string figures = " (" + samples(g, " sampled records") + ")";
    const version* by = nullptr;
    reads r = reading(g, own, &by);
    // Plain against every other row as its share stands, on three records
    // or more.
    bool strong = true;
    for (const version* o : versions())
        if (o != &own) strong = strong && plain(m, sampled(g, *o), 3);
    switch (r) {
    case reads::mine:
        if (againstlength && (m.tried < enough || !strong)) {
            v.untold = true;
            v.rule = bylength + ", and its records read as " + (two ? "both versions" : "more than one version");
            return;
        }
        v.bycontent = againstlength || fitsmine == fitsother;
        return;
    case reads::other:
        if (fitsmine && length % (uint64_t)by->size != 0 && sampled(g, *by).tried < enough) {
            v.untold = true;
            v.otherrow = nullptr;
            v.rule = "its length is a multiple of " + std::to_string(own.size) + ", not of " +
                     std::to_string(by->size) + " (version " + by->name + "), and its records read as version " +
                     by->name + " ones on too few that hold something to set the length aside" + figures;
            return;
        }
        v.otherrow = by;
        v.rule = std::string("its records read as version ") + by->name + " ones, not as version " + own.name +
                 " ones";
        return;
    case reads::nothing:
        if (!againstlength) return;
        v.rule = bylength;
        if (fitting > 1) {
            v.untold = true;
            v.otherrow = nullptr;
        }
        return;
    case reads::junk:
        v.untold = true;
        v.otherrow = nullptr;
        v.rule = std::string("its records hold no text of ") + (two ? "either" : "any") +
                 " version, and bytes that are no text";
        return;
    case reads::mixed: {
        bool ahead = fitsmine && m.tried > 0;
        for (const version* o : versions()) {
            if (o == &own) continue;
            const fit& f = sampled(g, *o);
            int64_t mine = (int64_t)m.fits * f.tried, theirs = (int64_t)f.fits * m.tried;
            ahead = ahead && (mine > theirs || (mine == theirs && length % (uint64_t)o->size != 0));
        }
        if (ahead) return;
        v.untold = true;
        v.otherrow = nullptr;
        v.rule = std::string("its records read plainly as no version, and ") +
                 (fitsmine ? std::string("no more of them as version ") + own.name + " ones than as another's"
                           : "its length is no whole number of " + std::to_string(own.size) + "-byte records") +
                 figures;
        return;
    }
    }
}

// The entries of ACTIONS.NEW where it is a whole list (five lines to an
// entry, each ending in CR LF), else -1.
int wholelist() {
    plat::file f;
    if (f.openr(spelled(name::actionsnew))) return -1;
    char buf[64 * 1024];
    uint64_t lines = 0;
    char last[2] = {0, 0};
    bool any = false;
    for (size_t got = sizeof buf; got == sizeof buf;) {
        if (f.read(buf, sizeof buf, &got)) return -1;
        for (size_t i = 0; i < got; i++) {
            if (buf[i] == '\n' && last[1] == '\r') lines++;
            last[0] = last[1];
            last[1] = buf[i];
            any = true;
        }
    }
    bool ended = !any || (last[0] == '\r' && last[1] == '\n');
    if (!ended || lines % 5 != 0 || lines / 5 > (uint64_t)INT32_MAX) return -1;
    return (int)(lines / 5);
}

// USERS.KOV is not there: is this an installation at all, or one whose
// run was cut off between its two renames?
void missing(const version& cv, verdict& v) {
    plat::file o, n;
    uint64_t olen, nlen;
    judgement oj;
    comparison c;
    if (!o.openr(oldname()) && !o.size(&olen) && !judge(o, olen, &oj) && oldversion(oj, olen) == &cv &&
        !n.openr(newname()) && !n.size(&nlen) && nlen % v182::size == 0 &&
        !ucompare(cv, o, olen, n, nlen, newname(), 0, &c) && c.alike()) {
        v.cutbetween = true;
        // A record of ours that says begun: the run it tells of was cut off
        // there, and told as such.
        record r;
        bool there;
        if (!readrecord(&r, &there) && there && r.ours && !r.done && !r.replaced) {
            v.rec = r;
            v.why = refusal::cutoff;
            plat::err why;
            v.newlist = r.listpending() && standing(&why);
            v.newwhole = v.newlist && wholelist() == r.ownentries();
            plat::info a;
            v.keepfirst = v.newlist && r.ownkeeps() &&
                          plat::lookat(spelled(name::actions), false, &a, &why) == plat::seen::there &&
                          a.k == plat::kind::file;
        }
        return;
    }
    for (name f : {name::old, name::neu, name::action, name::talktype, name::actions, name::record})
        if (plat::exists(spelled(f))) v.here.push_back(spelled(f));
}

// Whether the installation is converted already, and what the advice needs
// to say how it came to be; false where it refuses the run (converted,
// cut off, a record not ours, USERS.KOV that cannot be read for it).
bool convertedyet(plat::file& kov, bool force, verdict& v) {
    const judgement& g = *v.judged;
    uint64_t length = v.file->length;
    if (v.rec && !v.rec->ours) {
        v.why = refusal::notrecord;
        return false;
    }
    bool asked = false;
    converted old = converted::no;
    auto fromusersold = [&] {
        if (!asked) old = fromold(kov, length, v);
        asked = true;
        return old;
    };
    if (v.rec) {
        v.how = converted::record;
        // Put back from a copy, or cut off before its renames: USERS.KOV
        // is an old user file again. A read that fails here leaves it
        // taken for one.
        plat::err e;
        bool marked = signed182(kov, length, &e);
        bool is182 = !e && (marked || looks182(g));
        v.looksold = !is182 && oldversion(g, length) && fromusersold() == converted::no;
        // Begun, and the users never replaced: not converted at all. A run
        // that replaced them left its own conversion, every record marked;
        // a file that is not, and carries no user of USERS.OLD, is the old
        // one, whether or not its version can be told.
        if (!v.rec->done && !e && !marked && length > 0 && fromusersold() == converted::no) v.looksold = true;
        if (v.looksold && !v.rec->done) {
            v.why = refusal::cutoff;
            return false;
        }
        // The users replaced, and a list written that stands beside them
        // yet: the run, or a --merge-only after it, was cut off before the
        // list took its place.
        if (!v.looksold && v.newlist && (v.rec->onlyopen || v.rec->listpending())) {
            v.why = v.rec->onlyopen ? refusal::mergecut : refusal::listcut;
            // Whole, as far as its lines tell (a run cut off later, while
            // it wrote a list of its own, leaves one in part): only then
            // is putting it in place the advice.
            int n = wholelist();
            v.newwhole = v.rec->onlyopen ? n > 0 : n == v.rec->ownentries();
            // The list it replaces was to be kept, and is ACTIONS.KOV yet:
            // kept first, as the run would have.
            plat::info a;
            plat::err why;
            bool keeps = v.rec->onlyopen ? !v.rec->listtaken(true) : v.rec->ownkeeps();
            v.keepfirst = keeps && plat::lookat(spelled(name::actions), false, &a, &why) == plat::seen::there &&
                          a.k == plat::kind::file;
            return false;
        }
    } else {
        // The marks first, then what USERS.OLD says, then where the texts
        // stand: each says more than the next of how the file came to be.
        plat::err e;
        bool signature = signed182(kov, length, &e);
        if (e) {
            v.why = refusal::noread;
            v.reason = e;
            return false;
        }
        if (signature)
            v.how = converted::signature;
        else if (converted c = fromusersold(); c != converted::no)
            v.how = c;
        else if (looks182(g))
            v.how = converted::halves;
    }
    // The halves alone are the weakest sign: a file of a few records, one
    // of them blank, reads so too. --force passes them; nothing else
    // that says a file is converted yields to it.
    if (v.how == converted::halves && force) {
        v.forcedhalves = true;
        v.how = converted::no;
    }
    if (v.how == converted::no) return true;
    v.why = refusal::already;
    fromusersold();  // which version USERS.OLD is, for the advice
    return false;
}

// Opens and locks USERS.KOV, and learns what it is. False when it cannot.
bool openusers(plat::file& kov, verdict& v) {
    if ((v.reason = kov.openr(kovname()))) {
        v.why = refusal::noopen;
        return false;
    }
    // Another run at work here would delete the USERS.OLD this one makes.
    // A file system without locks has nothing to hold: the run goes on.
    if (plat::err e = kov.lock(); e && plat::why(e) == plat::cause::busy) {
        v.why = refusal::inuse;
        return false;
    }
    return true;
}


// USERS.KOV's identity, owner and rights, and what its length says.
bool measure(plat::file& kov, const version& cv, verdict& v) {
    uint64_t length;
    if ((v.reason = kov.stat(&v.kov)) || (v.reason = kov.size(&length)) ||
        (v.reason = plat::rightsof(kovname(), v.kov, &v.users))) {
        v.why = refusal::noread;
        return false;
    }
    v.file = usersfound{length, length / (uint64_t)cv.size, length % (uint64_t)cv.size};
    return true;
}

// The replacement deletes USERS.OLD: it must not be the users. A look
// that fails cannot say it is not.
bool oldfile(verdict& v) {
    plat::info old;
    if ((v.reason = plat::look(oldname(), true, &old))) {
        v.why = refusal::noreadold;
        return false;
    }
    v.oldthere = old.k == plat::kind::file;
    if (sameid(v.kov, old)) {
        v.why = refusal::samename;
        // Removing the name that is the link is right; removing the file a
        // link points to would lose the users. Where that cannot be told,
        // the advice is the one that removes no name: putting the file in
        // USERS.KOV's place.
        plat::info k;
        plat::err why;
        plat::seen s = plat::lookat(kovname(), false, &k, &why);
        v.kovlink = s == plat::seen::untold || (s == plat::seen::there && k.k == plat::kind::link);
        return false;
    }
    // The replacement begins by deleting it: where it cannot be, the users
    // stay as they are, and the operator hears so before the conversion.
    plat::info name;
    if (old.k != plat::kind::none) {
        if ((v.reason = plat::look(oldname(), false, &name))) {
            v.why = refusal::noreadold;
            return false;
        }
        v.oldstays = name.k == plat::kind::dir ? plat::code(plat::cause::isdir) : name.noremove;
    }
    return true;
}

// The record of an upgrade, which is obeyed over any guess from the data,
// and one put aside after a run that was cut off, whose word of the merge
// goes into this run's own (one that is not ours is left as it is).
bool records(verdict& v) {
    record r;
    bool there;
    if (!v.recordread) {
        if ((v.reason = readrecord(&r, &there))) return unreadable(v, there);
        if (there) v.rec = r;
        v.recordread = true;
    }
    // One that another account may change (planted in a shared directory)
    // says nothing of this installation: it is not read, and stays.
    bool cutthere;
    if ((v.reason = readrecord(&v.cut, &cutthere, spelled(name::cut), &v.cutuntrusted))) {
        v.why = refusal::nocut;
        return false;
    }
    v.cutforeign = cutthere && !v.cutuntrusted && !v.cut.ours;
    if (v.cutforeign) v.cut = record{};
    // Whether a list written stands beside a record that would make it
    // one that never took its place.
    plat::err why = 0;
    bool untold = false;
    if ((v.rec && v.rec->ours && (v.rec->onlyopen || v.rec->listpending())) || v.cut.ours) {
        v.newlist = standing(&why);
        untold = why != 0;
    }
    if (v.cut.ours) {
        // A run cut off before it replaced the users placed no list: the
        // list comes last. The version that placed the list first did, but
        // for one whose ACTIONS.NEW still stands, or may: that one never got
        // there. Lines the record carried from a run before it are another
        // run's word.
        bool first = v.cut.listfirst();
        size_t left = std::erase_if(v.cut.merges, [&](const mergeline& m) {
            return m.own() && (!first || (m.wrote() && v.newlist));
        });
        // Said only where a list of the first kind was left out for want of
        // a look.
        if (first && untold && left) v.unseennew = why;
    }
    return true;
}

// Past the format's limit at every row's record size: too large, whatever
// its content says, and not sampled.
bool within(verdict& v) {
    for (const version* r : versions())
        if (v.file->length / (uint64_t)r->size <= (uint64_t)umax) return true;
    v.why = refusal::toomany;
    return false;
}

bool sample(plat::file& kov, verdict& v) {
    judgement g;
    if ((v.reason = judge(kov, v.file->length, &g))) {
        v.why = refusal::noread;
        return false;
    }
    v.judged = g;
    return true;
}

// Making USERS.NEW removes what stands under that name: it must not be the
// users either. A run cut off inside its last rename, on a file system
// that renames by a link and an unlink, leaves one so.
bool newfile(verdict& v) {
    plat::info n;
    if ((v.reason = plat::look(newname(), false, &n))) {
        v.why = refusal::noreadnew;
        return false;
    }
    v.newsame = sameid(v.kov, n);
    return true;
}

// Of this program's old version (--force sets that rule aside), and
// within what the format holds.
bool fits(verdict& v, bool force) {
    versionrule(v);
    if (!v.rule.empty() && !force) {
        v.why = refusal::notold;
        return false;
    }
    if (v.file->length / (uint64_t)v.row->size > (uint64_t)umax) {
        v.why = refusal::toomany;
        return false;
    }
    return true;
}

}  // namespace

bool standing(plat::err* why) {
    plat::info an, to;
    *why = 0;
    plat::seen s = plat::lookat(spelled(name::actionsnew), false, &an, why);
    if (s == plat::seen::there && an.k == plat::kind::link) plat::lookat(spelled(name::actionsnew), true, &to, why);
    return *why != 0 || (s == plat::seen::there && an.k == plat::kind::file);
}

bool lockusers(plat::file& kov, verdict& v) { return openusers(kov, v); }

verdict examine(const version& cv, const opts& o, plat::file& kov, listexam lists) {
    verdict v;
    v.row = &cv;
    if (!ground(o, v) || !names(v) || !undone(v)) return v;
    if (!openusers(kov, v)) {
        if (v.why == refusal::noopen && plat::why(v.reason) == plat::cause::missing) missing(cv, v);
        return v;
    }
    // Each stage refuses, or leaves the next to go on.
    if (measure(kov, cv, v) && oldfile(v) && records(v) && within(v) && sample(kov, v) && newfile(v) &&
        convertedyet(kov, o.force, v) && fits(v, o.force) && lists)
        lists(v);
    return v;
}

verdict examinemerge(const opts& o, plat::file& kov, listexam lists) {
    verdict v;
    if (!ground(o, v) || !names(v) || !undone(v)) return v;
    // USERS.KOV, where there is one, is held only for its lock: no other
    // run may be at work here while ACTIONS.KOV is replaced.
    if (!openusers(kov, v) && v.why == refusal::noopen) {
        v.why = refusal::none;
        v.reason = 0;
    } else if (!v.refused() && (kov.stat(&v.kov) || plat::rightsof(kovname(), v.kov, &v.users))) {
        v.kov = plat::info{};  // the merge then takes no rights of it
    }
    // The record, as undone() read it: one that cannot be read (which may
    // be the upgrade's, whose list this would replace unsaid) refused it
    // there, as the run is. A --merge-only cut off before its list took its
    // place left that list: this one's, or none, takes its place.
    if (v.refused()) return v;
    plat::err why;
    bool ours = v.rec && v.rec->ours;
    bool stands = ours && standing(&why);
    if (ours && (v.rec->onlyopen || v.rec->listpending())) v.newlist = stands;
    // The list from before the upgrade is kept as ACTIONS.OLD by the first
    // merge under the record that replaces it: while no list it tells of
    // took its place.
    v.keeps = ours && !v.rec->listtaken(stands);
    lists(v);
    return v;
}

verdict examinenames(const opts& o, bool records) {
    verdict v;
    if (ground(o, v) && names(v) && records) undone(v);
    return v;
}

void tellfound(const verdict& v) {
    if (v.oldstays) {
        char w[200];
        plat::words(v.oldstays, w, sizeof w);
        plat::note("%s: cannot be deleted (%s); the users will not be replaced", oldname(), w);
    }
    if (v.unseennew) {
        char w[200];
        plat::words(v.unseennew, w, sizeof w);
        plat::note("%s: cannot tell whether it is there (%s); the merge carried from %s is left out",
                   spelled(name::actionsnew), w, spelled(name::cut));
    }
    if (v.cutforeign) plat::note("%s: not a record of this tool, and left as it is", spelled(name::cut));
    if (v.cutuntrusted) plat::note("%s: another account can change it; not read", spelled(name::cut));
    if (v.forcedhalves)
        plat::note("%s: %s; converted all the same, as --force asks", kovname(), halveswords(v).c_str());
    if (!v.rule.empty()) plat::note("%s: %s; converted all the same, as --force asks", kovname(), v.rule.c_str());
    // Nothing dropped without a word.
    if (v.file && v.file->tail)
        plat::note("%s: the last %llu %s no record and %s not read", kovname(), (unsigned long long)v.file->tail,
                   v.file->tail == 1 ? "byte fills" : "bytes fill", v.file->tail == 1 ? "is" : "are");
    for (const listseen& l : v.lists)
        if (l.leftover)
            plat::note("%s: the last %d line%s make%s no whole record and %s not converted", l.name, l.leftover,
                       l.leftover == 1 ? "" : "s", l.leftover == 1 ? "s" : "", l.leftover == 1 ? "is" : "are");
}

}  // namespace kov
