#include "undo.h"

#include <string>
#include <vector>

#include "examine.h"
#include "messages.h"
#include "names.h"
#include "phase.h"
#include "record.h"
#include "replace.h"
#include "verify.h"
#include "versions.h"

namespace kov {

namespace {

undoer given;

const char* kovname() { return spelled(name::kov); }
const char* oldname() { return spelled(name::old); }
const char* logname() { return spelled(name::record); }
const char* listname() { return spelled(name::actions); }
const char* oldlistname() { return spelled(name::actionsold); }
const char* undonename() { return spelled(name::undone); }

const char* const deleting_kov = "Deleting USERS.KOV...";
const char* const renaming_old = "\nRenaming USERS.OLD to USERS.KOV...";
const char* const renaming_list = "\nRenaming ACTIONS.OLD to ACTIONS.KOV...";
const char* const deleting_list = "\nDeleting ACTIONS.KOV...";
const char* const cantdo = "Can't do!";
const char* const notundone = "\n\nNot undone!  UPGRADE.LOG says how far it got.\n\n";

// What the upgrade did to the list, as the record's first line that
// replaced or made it says: ACTIONS.OLD goes back, the list it made goes,
// or (a line that kept nothing, or none) the list stays as it is.
enum class listback { leave, restore, remove };

listback listof(const record& r) {
    for (const mergeline& m : r.merges) {
        if (!m.wrote() || (m.own() && (r.placefailed || r.abandoned))) continue;
        if (m.was == mergeline::over::kept) return listback::restore;
        if (m.was == mergeline::over::made) return listback::remove;
        return listback::leave;
    }
    return listback::leave;
}

// The refusal: the console's line, then why and what to do.
int refused() {
    say(msg::cantundo);
    return 1;
}

std::string who(const record& r) { return r.program.substr(0, r.program.find(' ')); }
const char* when(const record& r) { return r.date.empty() ? "a day the record does not name" : r.date.c_str(); }

// The old version the upgrade converted, as its record names it: the
// layout a forced run converted by, too.
const version* convertedby(const record& r) {
    for (const version* v : versions())
        if (r.from == v->name && (r.fromsize == 0 || r.fromsize == v->size)) return v;
    return &mine();
}

// What the 1.82 system wrote since, which undoing would lose: said, one
// line a file; empty where nothing would be.
bool changedsince(const record& r, listback list, std::vector<std::string>* lost, bool* unread) {
    *unread = false;
    plat::file old, kov;
    uint64_t olen = 0, klen = 0;
    plat::err e = old.openr(oldname());
    if (!e) e = old.size(&olen);
    if (e) {
        plat::tell(oldname(), e);
        return *unread = true;
    }
    if ((e = kov.openr(kovname())) || (e = kov.size(&klen))) {
        plat::tell(kovname(), e);
        return *unread = true;
    }
    comparison c;
    if ((e = ucompare(*convertedby(r), old, olen, kov, klen, "USERS.KOV", 0, &c))) {
        plat::tell(kovname(), e);
        return *unread = true;
    }
    int more = c.records - c.kept;
    int differ = c.differing + (c.tail ? 1 : 0) + (int)(c.past > 0);
    if (differ || more) {
        std::string s = std::string(kovname()) + ": ";
        if (differ) s += std::to_string(differ) + (differ == 1 ? " record differs" : " records differ") + " from the conversion";
        if (differ && more) s += " and ";
        if (more > 0) s += std::to_string(more) + (more == 1 ? " was" : " were") + " added since";
        if (more < 0) s += std::to_string(-more) + (more == -1 ? " was" : " were") + " removed since";
        lost->push_back(s);
    }
    // The list, where the upgrade made it: one the upgrade left alone
    // stays as it is, whatever it holds.
    if (list != listback::leave && given.listsdiffer && plat::exists(listname())) {
        int lines = 0;
        if (given.listsdiffer(&lines)) return *unread = true;
        if (lines)
            lost->push_back(std::string(listname()) + ": " + std::to_string(lines) +
                            (lines == 1 ? " line differs" : " lines differ") +
                            " from the merge of ACTION.KOV and TALKTYPE.KOV");
    }
    return !lost->empty();
}

// A step of the undo: its console line, the call, "Can't do!" where it
// fails, as the replacement prints them.
bool step(const char* saying, plat::err e, const char* what) {
    plat::say(saying);
    if (!e) return true;
    plat::say(cantdo);
    plat::tell(what, e);
    return false;
}

// The steps, from the state the directory shows: those an undo cut off
// did already are not taken again. Returns the exit status.
int takeback(plat::file& users, const record& r, bool resumed, const std::vector<std::string>& forced) {
    plat::sayf("\nUndoing the upgrade of %s...\n\n", when(r));
    plat::newfile log;
    std::string begun;
    for (const std::string& f : forced) begun += undoline("forced: " + f);
    if (!resumed) begun += undoline("begun");
    if (plat::err e = addline(log, begun)) {
        say(msg::nowrite_log);
        plat::tell(logname(), e);
        return 1;
    }
    setphase(phase::holding);
    bool ok = true;
    bool oldthere = plat::exists(oldname());
    if (oldthere && plat::exists(kovname())) {
        // Its lock goes with it: nothing else may be at work here now.
        users.close();
        ok = step(deleting_kov, plat::remove(kovname()), kovname());
    }
    if (ok && oldthere) ok = step(renaming_old, plat::rename(oldname(), kovname()),
                                  (std::string(oldname()) + " to " + kovname()).c_str());
    // The list only once the users are as they were.
    listback list = listof(r);
    if (ok && list == listback::restore && plat::exists(oldlistname()))
        ok = step(renaming_list, plat::replace(oldlistname(), listname()),
                  (std::string(oldlistname()) + " to " + listname()).c_str());
    if (ok && list == listback::remove && plat::exists(listname()))
        ok = step(deleting_list, plat::remove(listname()), listname());
    plat::err e = ok ? plat::syncdir() : 0;
    if (e) plat::tell("the undo could not be made durable in the directory", e);
    if (ok && !e) e = addmore(log, undoline("done"));
    log.f.close();
    if (ok && !e) {
        // Under its new name, an earlier one's place taken: the record of
        // what was done and undone stays readable.
        e = plat::replace(logname(), undonename());
        if (!e) e = plat::syncdir();
        if (e) plat::tell(undonename(), e);
    } else if (e) {
        plat::tell(logname(), e);
    }
    if (!ok || e) {
        plat::say(notundone);
        setphase(phase::failed);
        return 1;
    }
    plat::sayf("\n\nUndone.  The installation is as it was before %s.\n\n", when(r));
    setphase(phase::undone);
    return 0;
}

}  // namespace

void setundoer(const undoer& u) { given = u; }

int undo(const opts& o, journal&) {
    banner(*given.words);
    // Root's rule and the names first, as every run takes them.
    verdict v = examinenames(o, false);
    if (v.refused()) {
        refused();
        advise(v);
        return 1;
    }
    record r;
    bool there;
    if (plat::err e = readrecord(&r, &there)) {
        refused();
        plat::tell(logname(), e);
        return 1;
    }
    if (!there) {
        refused();
        if (plat::exists(undonename()))
            plat::note("%s: not there, and %s says its upgrade was undone already", logname(), undonename());
        else
            plat::note("%s: not there: no upgrade of this tool is recorded here", logname());
        return 1;
    }
    if (!r.ours) {
        refused();
        plat::note("%s: not a record of this tool, and left as it is", logname());
        return 1;
    }
    if (who(r) != progname()) {
        refused();
        if (r.program.empty())
            plat::note("%s: it does not name the program that made the upgrade", logname());
        else
            plat::note("%s: %s made this upgrade: '%s --undo' takes it back", logname(), r.program.c_str(),
                       who(r).c_str());
        return 1;
    }
    // Undone, and not yet renamed: only the rename is left.
    if (r.undo == record::undoing::done) {
        plat::err e = plat::replace(logname(), undonename());
        if (!e) e = plat::syncdir();
        if (e) {
            plat::tell(undonename(), e);
            return 1;
        }
        plat::note("%s: the upgrade was already undone; the record is %s now", logname(), undonename());
        return 0;
    }
    bool resumed = r.undo == record::undoing::begun;
    plat::file users;  // USERS.KOV, held and locked while it stands
    listback list = listof(r);
    std::vector<std::string> forced;
    if (!resumed) {
        // The run's own examination: its lock, and a record of a run cut
        // off, whose own advice comes first.
        verdict e = examine(mine(), o, users, nullptr);
        if (e.refused() && e.why != refusal::already) {
            refused();
            advise(e);
            return 1;
        }
        plat::info old;
        if (plat::err x = plat::look(oldname(), true, &old)) {
            refused();
            plat::tell(oldname(), x);
            return 1;
        }
        const version* cv = convertedby(r);
        int size = r.fromsize ? r.fromsize : cv->size;
        if (old.k != plat::kind::file) {
            refused();
            plat::note("%s: not there: the users from before the upgrade are gone, and the upgrade cannot be taken "
                       "back",
                       oldname());
            return 1;
        }
        if (old.size / (uint64_t)size != (uint64_t)r.read) {
            refused();
            plat::note("%s: %llu records of %d bytes, where %s says the upgrade read %d: it is not the file the "
                       "upgrade kept",
                       oldname(), (unsigned long long)(old.size / (uint64_t)size), size, logname(), r.read);
            return 1;
        }
        if (list == listback::restore && !plat::exists(oldlistname())) {
            refused();
            plat::note("%s: not there, where %s says the list from before the upgrade was kept under that name",
                       oldlistname(), logname());
            return 1;
        }
        bool unread;
        std::vector<std::string> lost;
        if (changedsince(r, list, &lost, &unread)) {
            if (unread) return refused();
            if (!o.force) {
                refused();
                for (const std::string& l : lost) plat::note("%s; undoing loses them", l.c_str());
                plat::note("'%s --undo --force' takes the upgrade back all the same", progname());
                return 1;
            }
            for (const std::string& l : lost) plat::note("%s; undone all the same, as --force asks", l.c_str());
            forced = lost;
        }
    } else if (plat::exists(kovname())) {
        // Where an undo cut off left it, USERS.KOV is held for its lock.
        verdict e;
        if (!lockusers(users, e)) {
            refused();
            advise(e);
            return 1;
        }
    }
    plat::hold();
    int status = takeback(users, r, resumed, forced);
    plat::release();
    return status;
}

}  // namespace kov
