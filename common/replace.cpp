#include "replace.h"

#include <cstdio>
#include <cstring>

#include "examine.h"
#include "journal.h"
#include "layout.h"
#include "messages.h"
#include "names.h"
#include "phase.h"
#include "versions.h"

namespace kov {

namespace {

const char* const killing = "Killing older USERS.OLD...\n";
const char* const renaming_kov = "Renaming USERS.KOV to USERS.OLD...";
const char* const renaming_new = "\nRenaming USERS.NEW to USERS.KOV...";
const char* const cantdo = "Can't do!";
const char* const alldone = "\n\nAll Done!  Enjoy KOV v1.82!\n\n";

// The names as this installation spells them (names.h).
const char* kovname() { return spelled(name::kov); }
const char* newname() { return spelled(name::neu); }
const char* oldname() { return spelled(name::old); }
const char* logname() { return spelled(name::record); }

// Today's date as the record writes it.
std::string today() {
    int y, m, d;
    plat::today(&y, &m, &d);
    char b[32];
    snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

// This run's own merge; by: who, where not this run.
mergeline ownmerge(const journal& j, const std::string& by = "") {
    mergeline m{j.merged, j.entries, {}, ""};
    if (!by.empty()) m.by.push_back(by);
    return m;
}

// The record of this run, as values, up to its state "begun".
record begun(const journal& j) {
    const verdict& v = j.found;
    record r;
    r.ours = true;
    r.program = std::string(progname()) + " " + KOV_VERSION;
    r.date = today();
    r.from = v.row->name;
    r.fromsize = v.row->size;
    r.tosize = v182::size;
    // What only a forced run, or one that the content decided, says.
    if (v.forcedhalves) r.forced.push_back(halveswords(v));
    if (!v.rule.empty()) r.forced.push_back(v.rule);
    if (v.bycontent) r.layout = "by its content: " + samples(*v.judged, " sampled records");
    r.read = (int)v.file->records;  // within the limit, or the run was refused
    r.tail = v.file->tail;
    r.written = j.written;
    for (const journal::dropped& d : j.drops) r.drops.push_back({d.record, d.shorttext, d.longtext});
    for (const journal::cut& c : j.cuts)
        r.lost.push_back({true, "record " + std::to_string(c.record) + ": " + c.field, c.to});
    for (const listseen& l : v.lists) {
        for (long n : l.cut) r.lost.push_back({true, std::string(l.name) + " line " + std::to_string(n), l.width});
        if (l.leftover) r.lost.push_back({false, l.name, l.leftover});
    }
    // A run cut off before it replaced the users may have written
    // ACTIONS.KOV: the record that was put aside says so, and this one
    // says it again, so that going back knows.
    for (mergeline m : v.cut.merges) {
        m.by.push_back("the run cut off on " + (v.cut.date.empty() ? "a day its record does not name" : v.cut.date));
        r.merges.push_back(m);
    }
    if (j.merged != journal::merge::none) r.merges.push_back(ownmerge(j));
    return r;
}

// The record, whole and durable under its name before the first name of
// the users changes: a run cut off anywhere after leaves it behind. It is
// written under another name first, so that UPGRADE.LOG is never there in
// part.
plat::err writebegun(plat::newfile& log, plat::file& kov, const plat::rights& r, const journal& j, bool over = false) {
    std::string t = recordtext(begun(j));
    plat::err e = log.make(spelled(name::recordnew));
    plat::lost l;
    if (!e) e = log.inherit(r, &kov, &l);
    if (!e && l.any()) plat::note("%s: %s could not be kept from %s here", logname(), l.words().c_str(), kovname());
    if (!e) e = log.f.write(t.data(), t.size());
    if (!e) e = log.f.sync();
    if (over) {
        // In place of the record it tells better. It is made durable with
        // the renames that follow; until then the record it replaces names
        // a list whose ACTIONS.NEW is still there, which says the list
        // never took its place.
        if (!e) e = plat::replace(spelled(name::recordnew), logname());
        if (!e) log.renamed(logname());
        return e;
    }
    if (!e) e = log.rename(logname());
    if (!e) e = plat::syncdir();
    return e;
}

// The steps of a replacement, in their order; each takes it from the
// state the one before reached to its own.
enum class step {
    begun,     // the record is durable, saying begun
    placed,    // what else the run wrote is in place
    cutgone,   // the record put aside is gone: this one says what it said
    oldgone,   // the older USERS.OLD is deleted
    kovmoved,  // USERS.KOV is USERS.OLD
    newmoved,  // USERS.NEW is USERS.KOV
    durable,   // the renames are on the disk
    marked,    // the record says done
    count_
};

// A replacement under way: what it works on, and which steps it has done.
struct replacing {
    replacing(plat::file& k, const plat::rights& rr, plat::newfile& n, const journal& jj, const placer& p)
        : kov(k), r(rr), neu(n), j(jj), place(p) {}
    plat::file& kov;
    const plat::rights& r;
    plat::newfile& neu;
    const journal& j;
    const placer& place;
    plat::newfile first, second;  // the record, and the one written again where the list could not be placed
    plat::newfile* log = &first;
    int placed = 0;                            // what place() said
    plat::err synced = 0;                      // why the renames are not durable
    bool ok[(int)step::count_] = {};           // each step, done
    bool did(step s) const { return ok[(int)s]; }
};

// What came of a step: done, failed with the replacement going on, or
// failed where it stops, before any name of the users changed.
enum class went { done, failed, stop };

went begin(replacing& x) {
    if (plat::err e = writebegun(x.first, x.kov, x.r, x.j)) {
        x.first.discard();
        say(msg::nowrite_log);
        plat::tell(logname(), e);
        return went::stop;
    }
    return went::done;
}

// What else the run wrote goes in place first, now that the record names
// it: nothing is replaced before everything is written. A list that cannot
// be is a merge that failed, as any other: the users go on, once the record
// says so (place has noted it in j).
went place(replacing& x) {
    x.placed = x.place ? x.place() : 0;
    bool inplace = x.placed & placer::inplace, failed = x.placed & placer::failed;
    if (!failed) return went::done;
    if (inplace) return went::failed;
    x.first.keep();
    x.first.f.close();
    x.log = &x.second;
    if (plat::err e = writebegun(x.second, x.kov, x.r, x.j, true)) {
        x.second.discard();
        say(msg::nowrite_log);
        plat::tell(logname(), e);
        // Nothing changed, and the record that says the list was written
        // is withdrawn, before the list is removed.
        if (plat::err z = plat::remove(logname()); !z) plat::syncdir();
        return went::stop;
    }
    return went::failed;
}

went dropcut(replacing& x) {
    // USERS.NEW is whole: from here on it is the converted file, whatever
    // happens to the names.
    x.neu.keep();
    // What the record put aside said is in this one now.
    plat::err e = x.j.found.cut.ours ? plat::remove(spelled(name::cut)) : 0;
    if (!e || plat::why(e) == plat::cause::missing) return went::done;
    plat::tell(spelled(name::cut), e);
    return went::failed;
}

went dropold(replacing&) {
    plat::err e = plat::remove(oldname());
    if (!e) plat::say(killing);
    if (!e || plat::why(e) == plat::cause::missing) return went::done;
    plat::tell(oldname(), e);
    return went::failed;
}

// A rename that fails is told, and the next is tried all the same: the
// console shows both, as the operator knows them.
went moved(const char* saying, const char* from, const char* to) {
    plat::say(saying);
    plat::err e = plat::rename(from, to);
    if (!e) return went::done;
    plat::say(cantdo);
    plat::tell((std::string(from) + " to " + to).c_str(), e);
    return went::failed;
}
went movekov(replacing&) { return moved(renaming_kov, kovname(), oldname()); }
went movenew(replacing&) { return moved(renaming_new, newname(), kovname()); }

// The renames are durable before the record says they are done.
went makedurable(replacing& x) {
    x.synced = plat::syncdir();
    return x.synced ? went::failed : went::done;
}

went mark(replacing& x) {
    plat::newfile& log = *x.log;
    if (!x.did(step::kovmoved)) {
        if (x.placed & placer::inplace) {
            // The list is in place: the record stays, begun, and tells of it.
            log.keep();
            log.f.close();
        } else {
            // Nothing changed: the record of a replacement that never
            // began is withdrawn.
            log.discard();
            plat::syncdir();
        }
        return went::failed;
    }
    log.keep();
    plat::err e = 0;
    if (x.did(step::newmoved)) {
        std::string done = doneline();
        if (!x.synced) e = log.f.write(done.data(), done.size());
        if (!x.synced && !e) e = log.f.sync();
        if (x.synced || e) {
            // The directory's failure is not the record's.
            if (x.synced)
                plat::tell("the renames could not be made durable in the directory", x.synced);
            else
                plat::tell(logname(), e);
            plat::note("%s: still says begun: the renames are done all the same", logname());
        }
    }
    // Its last line synced, the record is on the disk: what closing it says
    // changes nothing of that.
    log.f.close();
    return x.did(step::newmoved) && !x.synced && !e ? went::done : went::failed;
}

// The steps in their order, one function each: the static_assert holds
// the table to the enum.
struct stage {
    step s;
    went (*run)(replacing& x);
};
constexpr stage steps[] = {
    {step::begun, begin},         {step::placed, place},     {step::cutgone, dropcut},
    {step::oldgone, dropold},     {step::kovmoved, movekov}, {step::newmoved, movenew},
    {step::durable, makedurable}, {step::marked, mark},
};
static_assert(plat::inorder(steps, &stage::s, 0, (int)step::count_), "one function a step, in the order of the enum");

int replace(plat::file& kov, const plat::rights& r, plat::newfile& neu, const journal& j, const placer& place) {
    replacing x(kov, r, neu, j, place);
    for (const stage& g : steps) {
        went w = g.run(x);
        if (w == went::stop) return 1;
        x.ok[(int)g.s] = w == went::done;
    }
    // The closing line and the status, from the state reached.
    bool renamed = x.did(step::kovmoved) && x.did(step::newmoved);
    if (renamed)
        plat::say(alldone);
    else
        say(msg::notdone);
    return renamed && x.did(step::placed) && x.did(step::marked) ? 0 : 1;
}

}  // namespace

int ureplace(plat::file& kov, const plat::rights& r, plat::newfile& neu, const journal& j, const placer& place) {
    // From the record's first line to its last the directory changes in
    // ways that only make sense together: no Ctrl-C or hang-up between.
    plat::hold();
    setphase(phase::holding);
    int status = replace(kov, r, neu, j, place);
    // What an interrupt that waited says, at release.
    setphase(status == 0 ? phase::done : phase::failed);
    plat::release();
    return status;
}

// The record with a line more, as a new file that takes its place: a record
// this run did not make is never changed in place, so that a second name
// of it (a backup made with hard links) keeps what it said.
plat::err addline(const std::string& line) {
    plat::info i;
    if (plat::err e = plat::look(logname(), false, &i)) return e;
    // Never through a link: the file it leads to is not this record.
    if (i.k != plat::kind::file) return plat::notregular;
    plat::file old;
    if (plat::err e = old.openr(logname())) return e;
    plat::rights r;
    if (plat::err e = old.stat(&i)) return e;
    if (plat::err e = plat::rightsof(logname(), i, &r)) return e;
    plat::newfile log;
    plat::lost l;
    plat::err e = log.make(spelled(name::recordnew));
    if (!e) e = log.inherit(r, &old, &l);
    if (!e && l.any()) plat::note("%s: %s could not be kept here", logname(), l.words().c_str());
    // The record as it stands, a piece at a time, and the line after it.
    char buf[64 * 1024];
    for (size_t got = sizeof buf; !e && got == sizeof buf;) {
        e = old.read(buf, sizeof buf, &got);
        if (!e) e = log.f.write(buf, got);
    }
    if (!e) e = log.f.write(line.data(), line.size());
    if (!e) e = log.f.sync();
    if (!e) e = log.f.close();
    // Windows replaces no file that is open, and the old record is read.
    old.close();
    if (!e) e = plat::replace(spelled(name::recordnew), logname());
    if (e) return e;
    log.keep();
    return plat::syncdir();
}

int recordmerge(const journal& j) {
    record r;
    bool there;
    if (readrecord(&r, &there) || !there || !r.ours) return 0;
    if (j.merged == journal::merge::none) return 0;
    plat::err e = addline(mergetext(ownmerge(j, std::string(progname()) + " --merge-only on " + today())));
    if (!e) return 0;
    plat::tell(logname(), e);
    return 1;
}

}  // namespace kov
