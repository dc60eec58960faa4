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
    mergeline m;
    m.outcome = j.merged;
    m.entries = j.entries;
    m.was = j.was;
    m.list = j.missing;
    if (!by.empty()) m.by.push_back(by);
    return m;
}

}  // namespace

void losses(const journal& j, record& r) {
    for (const journal::dropped& d : j.drops) r.drops.push_back({d.record, escaped(d.shorttext), escaped(d.longtext)});
    for (const journal::cut& c : j.cuts)
        r.lost.push_back({true, "record " + std::to_string(c.record) + ": " + c.field, c.to});
    // A list's lines are lost only in a list that was written: one declined
    // or kept lost nothing.
    if (j.merged != journal::merge::wrote) return;
    for (const listseen& l : j.found.lists) {
        for (const listseen::cutline& c : l.cut)
            r.lost.push_back({true, std::string(l.name) + " line " + std::to_string(c.line), c.to});
        if (l.leftover) r.lost.push_back({false, l.name, l.leftover});
    }
}

void telllosses(const journal& j, int records, bool logged) {
    const char* log = logname();
    record r;
    losses(j, r);
    std::vector<std::string> cuts;
    for (const lostline& l : r.lost)
        if (l.cut) cuts.push_back(losttext(l));
    size_t most = listed(j.verbose);
    // The record's own lines, where no record on the disk has them.
    auto name = [&](const std::vector<std::string>& lines, const char* kind) {
        for (size_t i = 0; i < lines.size() && i < most; i++)
            plat::note("%s", lines[i].substr(0, lines[i].size() - 2).c_str());
        if (lines.size() > most)
            plat::note("... and %zu more %s (--verbose lists them all)", lines.size() - most, kind);
    };
    int dropped = records - j.written;
    if (dropped > 0) {
        std::vector<std::string> lines;
        for (const dropline& d : r.drops) lines.push_back(droptext(d));
        const char* of = records == 1 ? "record" : "records";
        if (logged) {
            plat::note("%d of %d %s dropped for want of a short or long text; %s lists them", dropped, records, of, log);
        } else {
            plat::note("%d of %d %s dropped for want of a short or long text:", dropped, records, of);
            name(lines, "dropped records");
        }
    }
    long texts = (long)j.cuts.size(), lines = (long)cuts.size() - texts;
    if (cuts.empty()) return;
    std::string s = texts ? std::to_string(texts) + (texts == 1 ? " text" : " texts") : "";
    if (lines) s += (texts ? " and " : "") + std::to_string(lines) + (lines == 1 ? " list line" : " list lines");
    const char* were = texts + lines == 1 ? "was cut to its field" : "were cut to their fields";
    if (logged) {
        plat::note("%s %s; %s lists them", s.c_str(), were, log);
    } else {
        plat::note("%s %s:", s.c_str(), were);
        name(cuts, "cuts");
    }
}

namespace {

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
    losses(j, r);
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
plat::err writebegun(plat::newfile& log, plat::file& kov, const plat::rights& r, const journal& j) {
    std::string t = recordtext(begun(j));
    plat::err e = log.make(spelled(name::recordnew));
    plat::lost l;
    if (!e) e = log.inherit(r, &kov, &l);
    if (!e && l.any()) plat::note("%s: %s could not be kept from %s here", logname(), l.words().c_str(), kovname());
    if (!e) e = log.f.write(t.data(), t.size());
    if (!e) e = log.f.sync();
    if (!e) e = log.rename(logname());
    if (!e) e = plat::syncdir();
    return e;
}

// The steps of a replacement, in their order; each takes it from the
// state the one before reached to its own. The users go first and the
// list only once they are replaced and durable: a run cut off or failing
// anywhere before leaves the operator's list as it was.
enum class step {
    begun,       // the record is durable, saying begun
    oldgone,     // the older USERS.OLD is deleted
    kovmoved,    // USERS.KOV is USERS.OLD
    newmoved,    // USERS.NEW is USERS.KOV
    durable,     // the renames are on the disk
    replaced,    // the record says the users are replaced
    placed,      // the new list, where the run wrote one, is ACTIONS.KOV, durably
    placedline,  // the record says so
    cutgone,     // the record put aside is gone: this one says what it said
    marked,      // the record says done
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
    plat::newfile log;                         // the record
    int placed = 0;                            // what place() said
    // The record takes no state line once a line or a sync of the
    // directory failed: what it would say is not known to be on the disk.
    bool trusted = true;
    bool logged = false;  // the record stays on the disk
    bool ok[(int)step::count_] = {};           // each step, done
    bool did(step s) const { return ok[(int)s]; }
    bool users() const { return did(step::kovmoved) && did(step::newmoved); }
};

// What came of a step: done, failed with the replacement going on, failed
// where it stops, or nothing to do.
enum class went { done, failed, stop };

// A line more at the end of the record, durably; false, said, where not.
bool addto(replacing& x, const std::string& line) {
    if (!x.trusted) return false;
    plat::err e = x.log.f.write(line.data(), line.size());
    if (!e) e = x.log.f.sync();
    if (!e) return true;
    x.trusted = false;
    plat::tell(logname(), e);
    return false;
}

went begin(replacing& x) {
    if (plat::err e = writebegun(x.log, x.kov, x.r, x.j)) {
        x.log.discard();
        say(msg::nowrite_log);
        plat::tell(logname(), e);
        return went::stop;
    }
    return went::done;
}

went dropold(replacing& x) {
    // USERS.NEW is whole: from here on it is the converted file, whatever
    // happens to the names.
    x.neu.keep();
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
    if (!x.users()) return went::failed;
    plat::err e = plat::syncdir();
    if (!e) return went::done;
    x.trusted = false;
    plat::tell("the renames could not be made durable in the directory", e);
    return went::failed;
}

went sayreplaced(replacing& x) {
    return x.did(step::durable) && addto(x, stateline("users replaced")) ? went::done : went::failed;
}

// The list, once the users are replaced: where they are not, it stays
// ACTIONS.NEW beside them (removed where nothing changed, kept where the
// operator finishes the renames). One that cannot take its place is a
// merge that failed: the record says so after the users.
went placelist(replacing& x) {
    if (!x.users() || !x.did(step::durable)) {
        if (x.place && x.did(step::kovmoved)) x.place(false);
        return went::failed;
    }
    x.placed = x.place ? x.place(true) : 0;
    return x.placed & placer::failed ? went::failed : went::done;
}

// In place: the record says so. Not in place: it says the merge failed,
// and is true all the same. In place but not durably: it says neither.
went sayplaced(replacing& x) {
    if (!x.did(step::replaced)) return went::failed;
    if (x.placed == placer::inplace) return addto(x, stateline("list placed")) ? went::done : went::failed;
    if (x.placed == placer::failed) return addto(x, mergetext(ownmerge(x.j))) ? went::done : went::failed;
    if (x.placed) x.trusted = false;
    return x.placed ? went::failed : went::done;
}

went dropcut(replacing& x) {
    if (!x.users()) return went::failed;
    // What the record put aside said is in this one now.
    plat::err e = x.j.found.cut.ours ? plat::remove(spelled(name::cut)) : 0;
    if (!e || plat::why(e) == plat::cause::missing) return went::done;
    plat::tell(spelled(name::cut), e);
    return went::failed;
}

went mark(replacing& x) {
    if (!x.did(step::kovmoved)) {
        // Nothing changed: the record of a replacement that never began
        // is withdrawn, and the next run starts afresh.
        if (plat::err e = plat::remove(logname()); e && plat::why(e) != plat::cause::missing) {
            plat::tell(logname(), e);
            plat::note("%s: says begun, though nothing was replaced: remove it before the next run", logname());
            x.logged = true;
        }
        x.log.keep();
        x.log.f.close();
        plat::syncdir();
        return went::failed;
    }
    x.log.keep();
    x.logged = true;
    bool done = x.users() && x.did(step::placedline) && addto(x, doneline());
    if (!done && x.users())
        plat::note(x.did(step::replaced) ? "%s: does not say done: the renames are done all the same"
                                         : "%s: still says begun: the renames are done all the same",
                   logname());
    // Its last line synced, the record is on the disk: what closing it says
    // changes nothing of that.
    x.log.f.close();
    return done ? went::done : went::failed;
}

// The steps in their order, one function each: the static_assert holds
// the table to the enum.
struct stage {
    step s;
    went (*run)(replacing& x);
};
constexpr stage steps[] = {
    {step::begun, begin},          {step::oldgone, dropold},       {step::kovmoved, movekov},
    {step::newmoved, movenew},     {step::durable, makedurable},   {step::replaced, sayreplaced},
    {step::placed, placelist},     {step::placedline, sayplaced},  {step::cutgone, dropcut},
    {step::marked, mark},
};
static_assert(plat::inorder(steps, &stage::s, 0, (int)step::count_), "one function a step, in the order of the enum");

int replace(plat::file& kov, const plat::rights& r, plat::newfile& neu, const journal& j, const placer& place,
            bool* logged) {
    replacing x(kov, r, neu, j, place);
    for (const stage& g : steps) {
        went w = g.run(x);
        *logged = x.logged;
        if (w == went::stop) return 1;
        x.ok[(int)g.s] = w == went::done;
    }
    // The closing line and the status, from the state reached.
    if (x.users())
        plat::say(alldone);
    else
        say(msg::notdone);
    return x.users() && x.did(step::placed) && x.did(step::marked) ? 0 : 1;
}

}  // namespace

int ureplace(plat::file& kov, const plat::rights& r, plat::newfile& neu, const journal& j, const placer& place,
             bool* logged) {
    bool kept = false;
    if (!logged) logged = &kept;
    // From the record's first line to its last the directory changes in
    // ways that only make sense together: no Ctrl-C or hang-up between.
    plat::hold();
    setphase(phase::holding);
    int status = replace(kov, r, neu, j, place, logged);
    // What an interrupt that waited says, at release.
    setphase(status == 0 ? phase::done : phase::failed);
    plat::release();
    return status;
}

// The record with lines more, as a new file that takes its place: a record
// this run did not make is never changed in place, so that a second name
// of it (a backup made with hard links) keeps what it said. log is left
// open, durable under the record's name, for lines more.
plat::err addline(plat::newfile& log, const std::string& line) {
    plat::info i;
    if (plat::err e = plat::look(logname(), false, &i)) return e;
    // Never through a link: the file it leads to is not this record.
    if (i.k != plat::kind::file) return plat::notregular;
    plat::file old;
    if (plat::err e = old.openr(logname())) return e;
    plat::rights r;
    if (plat::err e = old.stat(&i)) return e;
    if (plat::err e = plat::rightsof(logname(), i, &r)) return e;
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
    // Windows replaces no file that is open, and the old record is read.
    old.close();
    if (!e) e = plat::replace(spelled(name::recordnew), logname());
    if (e) return e;
    log.keep();
    return plat::syncdir();
}

// Lines more at the end of the record addline() left open, durably.
plat::err addmore(plat::newfile& log, const std::string& lines) {
    plat::err e = log.f.write(lines.data(), lines.size());
    if (!e) e = log.f.sync();
    return e;
}

namespace {

// What the list lost, as the record's lines.
std::string lostlines(const journal& j) {
    record lost;
    losses(j, lost);
    std::string lines;
    for (const lostline& l : lost.lost) lines += losttext(l);
    return lines;
}

int bracketed(const journal& j, const std::function<int()>& place, bool* logged) {
    // The record as the examination read it (one it could not read was
    // refused there): the lock on USERS.KOV keeps it as it was.
    bool ours = j.found.rec && j.found.rec->ours;
    std::string by = std::string(progname()) + " --merge-only on " + today();
    plat::newfile log;
    if (j.merged == journal::merge::wrote) {
        // Begun, durably, before ACTIONS.KOV changes: a run cut off after
        // leaves a record that says so.
        if (ours) {
            if (plat::err e = addline(log, onlyline("begun, ACTIONS.KOV"))) {
                say(msg::nowrite_log);
                plat::tell(logname(), e);
                return 1;
            }
        }
        int came = place();
        if (!ours) return came & placer::failed ? 1 : 0;
        // In place, but not durably: its lines would say more than is known.
        if (came == (placer::inplace | placer::failed)) return 1;
        plat::err e = addmore(log, lostlines(j) + mergetext(ownmerge(j, by)) + onlyline("done"));
        log.f.close();
        *logged = !e;
        if (e) plat::tell(logname(), e);
        return e || (came & placer::failed) ? 1 : 0;
    }
    if (!ours || j.merged == journal::merge::none) return 0;
    plat::err e = addline(log, lostlines(j) + mergetext(ownmerge(j, by)));
    log.f.close();
    *logged = !e;
    if (!e) return 0;
    plat::tell(logname(), e);
    return 1;
}

}  // namespace

int recordmerge(const journal& j, const std::function<int()>& place, bool* logged) {
    *logged = false;
    plat::hold();
    int status = bracketed(j, place, logged);
    plat::release();
    return status;
}

}  // namespace kov
