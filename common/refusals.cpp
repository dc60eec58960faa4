// Every refusal of the examination, one row each: the message the console
// shows, and the advice on standard error, which says why and what to do
// from the verdict alone.
#include <string>
#include <vector>

#include "examine.h"
#include "layout.h"
#include "versions.h"
#include "names.h"

namespace kov {

namespace {

const char* kovname() { return spelled(name::kov); }
const char* newname() { return spelled(name::neu); }
const char* oldname() { return spelled(name::old); }
const char* logname() { return spelled(name::record); }

// Who and when, as a record tells them.
const char* recordedby(const record& r) {
    return r.program.empty() ? "a program the record does not name" : r.program.c_str();
}
// The program that merges the lists: the one the record names.
std::string merger(const verdict& v) {
    return v.rec->program.empty() ? progname() : v.rec->program.substr(0, v.rec->program.find(' '));
}
const char* recordedon(const record& r) { return r.date.empty() ? "a day the record does not name" : r.date.c_str(); }

// A word of the command line as a POSIX shell reads it back: as it stands
// where it holds nothing the shell gives a meaning, else in quotes.
std::string quoted(const std::string& w) {
    bool plain = !w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%_+=:,./-") ==
                                   std::string::npos;
    if (plain) return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Who may change the directory, and what to run instead: the same command
// with the rights of its owner, or where root owns it, what takes the
// others' rights away.
void ground(const verdict& v) {
    const char* here = v.dir ? v.dir : ".";
    if (v.changers.empty()) {
        plat::tell(here, v.reason);
        return;
    }
    // The directory as a command's operand: one that starts with a dash
    // would be read as an option.
    std::string dir = quoted(here[0] == '-' ? std::string("./") + here : std::string(here));
    // setfacl -x sets the mask anew from the entries left, which would give
    // the group back what chmod g-w took: the list first, the bits after.
    std::string who, lists, bits;
    auto add = [](std::string& to, const std::string& cmd) { to.append(to.empty() ? "" : "; ").append(cmd); };
    for (size_t i = 0; i < v.changers.size(); i++) {
        const plat::account& a = v.changers[i];
        who += i == 0 ? "" : i + 1 == v.changers.size() ? " and " : ", ";
        std::string n = plat::account::name(a);
        switch (a.kind) {
        case plat::account::owner: who += "its owner " + n; break;
        case plat::account::group: {
            // The owning group by its bits, another by its entry in the list;
            // its members as far as the system lists them.
            std::string members;
            for (size_t m = 0; m < a.members.size(); m++)
                members += (m == 0 ? "" : m + 1 == a.members.size() && !a.more ? " and " : ", ") + a.members[m];
            if (!members.empty())
                members = "members: " + members + (a.more ? ", and others the system cannot list" : "");
            else if (a.more)
                members = "members the system cannot list";
            std::string about = a.id == v.dirgroup ? "" : "its access list";
            if (!members.empty()) about += (about.empty() ? "" : "; ") + members;
            who += "the group " + n + (about.empty() ? "" : " (" + about + ")");
            if (a.id == v.dirgroup)
                add(bits, "chmod g-w " + dir);
            else
                add(lists, "setfacl -x g:" + quoted(n) + " " + dir);
            break;
        }
        case plat::account::user:
            who += "the user " + n + " (its access list)";
            add(lists, "setfacl -x u:" + quoted(n) + " " + dir);
            break;
        case plat::account::others:
            who += "every other account";
            add(bits, "chmod o-w " + dir);
            break;
        }
    }
    plat::note("this directory can be changed by %s, and root reads and writes nothing in it", who.c_str());
    if (v.dirowner != 0) {
        // An owner the system has no name for cannot be named to runuser.
        std::string owner = plat::account::name({plat::account::owner, v.dirowner});
        std::string run = owner != std::to_string(v.dirowner)
                              ? "runuser -u " + quoted(owner) + " --"
                              : "setpriv --reuid=" + owner + " --regid=" + std::to_string(v.dirgroup) +
                                    " --clear-groups --";
        // Appended piece by piece: GCC 12 takes " " + a temporary for an
        // overlapping copy.
        for (const std::string& w : v.words) run.append(" ").append(quoted(w));
        plat::note("run it with the rights of the directory's owner instead: %s", run.c_str());
    } else if (v.mount.kind == plat::mountrights::options) {
        // chmod succeeds there and changes nothing: the mount gives the bits.
        plat::note("the rights here come from how the disk was mounted: unmount it and mount it again with -o "
                   "umask=022,uid=%lld,gid=%lld",
                   (long long)v.mount.uid, (long long)v.mount.gid);
    } else if (v.mount.kind == plat::mountrights::untold) {
        plat::note("the rights here come from how the disk was mounted; copy the installation to a disk with owners, "
                   "or mount it so that only its owner may write");
    } else {
        if (!bits.empty()) add(lists, bits);
        plat::note("take those rights away, then run again: %s", lists.c_str());
    }
}

void twonames(const verdict& v) {
    plat::note("%s and %s: one name in two spellings, which the installation's own system would not tell apart; "
               "keep the one that belongs and move the other away",
               v.spelling[0].c_str(), v.spelling[1].c_str());
}

void noopen(const verdict& v) {
    plat::tell(kovname(), v.reason);
    if (plat::why(v.reason) != plat::cause::missing) return;
    // Is this an installation at all, or one whose run was cut off between
    // its two renames?
    if (v.cutbetween) {
        plat::note("%s: a run was cut off between its two renames: %s is the old user file and %s the whole "
                   "conversion of it; finish it with: %s %s %s",
                   kovname(), oldname(), newname(), plat::movecommand, newname(), kovname());
        return;
    }
    std::string names;
    for (size_t i = 0; i < v.here.size(); i++)
        names += (i == 0 ? "" : i + 1 == v.here.size() ? " and " : ", ") + v.here[i];
    if (v.here.empty())
        plat::note("no file of a KOV installation here: is this the installation's directory?");
    else
        plat::note("%s %s here, but no %s: the user file is missing", names.c_str(), v.here.size() == 1 ? "is" : "are",
                   kovname());
}

void inuse(const verdict&) { plat::note("%s: locked by another run in this directory", kovname()); }

void noread(const verdict& v) { plat::tell(kovname(), v.reason); }
void noreadold(const verdict& v) { plat::tell(oldname(), v.reason); }
void noreadnew(const verdict& v) { plat::tell(newname(), v.reason); }

void samename(const verdict& v) {
    // Removing the name that is the link is right; removing the file a
    // link points to would lose the users.
    if (v.kovlink)
        plat::note("%s: a symbolic link to %s, which holds the users; put that file in the link's place "
                   "with: %s %s %s, and run again",
                   kovname(), oldname(), plat::moveovercommand, oldname(), kovname());
    else
        plat::note("%s: the same file as %s; remove that name and run again", oldname(), kovname());
}

// What to do depends on what stands there; whatever it is, it may be the
// record of an earlier run, so nothing here says to delete it.
void norecord(const verdict& v) {
    const char* log = logname();
    plat::tell(log, v.reason);
    if (v.reason == plat::dangling) {
        std::string to = v.recordto.empty() ? "" : " to " + v.recordto;
        plat::note("%s: a symbolic link%s, which leads nowhere: where the record it led to is on a disk that is not "
                   "there now, bring it back and run again; else put the link aside and run again: %s %s UPGRADE.LNK",
                   log, to.c_str(), plat::movecommand, log);
    } else if (plat::why(v.reason) == plat::cause::isdir) {
        plat::note("%s: a directory, where a record is a file: see what it holds, move it away, and run again", log);
    } else if (v.recordopened) {
        plat::note("%s: a read error part way: copy what can be read of it and keep the copy (it may be the record "
                   "of an earlier run), then run again once it reads whole",
                   log);
    } else if (v.reason != plat::notregular &&
               (plat::why(v.reason) == plat::cause::other || plat::why(v.reason) == plat::cause::denied)) {
        plat::note("%s: this account may not read it: make it readable (or run as its owner) and run again; it may "
                   "be the record of an earlier run: do not delete it unread",
                   log);
    }
}

void nocut(const verdict& v) { plat::tell(spelled(name::cut), v.reason); }

void notrecord(const verdict&) {
    plat::note("%s: not a record of this tool, and left as it is; rename it and run again", logname());
}

// Which rule took the installation for a converted one, and how to go on.
void already(const verdict& v) {
    // A run cut off inside its last rename, on a file system that renames
    // by a link and an unlink, leaves USERS.NEW a second name of USERS.KOV.
    if (v.newsame)
        plat::note("%s: a second name of %s, left by a run cut off in its last rename: remove %s", newname(),
                   kovname(), newname());
    // The program the record names, where it is one of ours; else the one
    // that converts USERS.OLD.
    std::string recorded = v.rec ? v.rec->program.substr(0, v.rec->program.find(' ')) : "";
    const char* verifier = v.oldrow ? v.oldrow->program : progname();
    for (const version* r : versions())
        if (recorded == r->program) verifier = r->program;
    // --verify where there is something to hold USERS.KOV against; else
    // that there is nothing.
    const char* k = kovname();
    auto compare = [&](const char* what) {
        return v.oldthere ? std::string("'") + verifier + " --verify' compares " + what + " with " + oldname()
                          : std::string("there is no ") + oldname() + " to compare it with";
    };
    switch (v.how) {
    case converted::no: return;
    case converted::record: {
        const char* who = recordedby(*v.rec), *when = recordedon(*v.rec);
        // Put back from a copy: USERS.KOV is an old user file again.
        if (v.looksold)
            plat::note("%s: %s converted this installation on %s, yet %s is in an old layout: once the installation "
                       "is put back, remove %s and run again",
                       logname(), who, when, k, logname());
        // Cut off after its renames, before its last line: converted all
        // the same.
        else if (!v.rec->done)
            plat::note("%s: %s converted this installation on %s: its record still says begun, but its renames were "
                       "done; %s",
                       logname(), who, when, compare(k).c_str());
        else
            plat::note("%s: %s converted this installation on %s; %s", logname(), who, when, compare(k).c_str());
        return;
    }
    case converted::signature:
        plat::note("%s: every 2048-byte record in it is marked and ends as a converted one does; %s", k,
                   compare("it").c_str());
        return;
    case converted::halves:
        // The weakest sign, and the only one here: what else it may be is
        // said, and how to go on if it is.
        plat::note("%s: %s, and nothing else says it was converted; %s; if it is a version %s user file, '%s "
                   "--force' converts it all the same",
                   k, halveswords(v).c_str(), compare("it").c_str(), v.row->name, progname());
        return;
    case converted::carried:
        plat::note("%s: it carries %d of the %d user%s of %s, a version %s user file: converted, and in use since; "
                   "'%s --verify' shows what changed",
                   k, v.carries.carried, v.carries.kept, v.carries.kept == 1 ? "" : "s", oldname(), v.oldrow->name,
                   verifier);
        return;
    case converted::emptied:
        plat::note("%s: empty, beside %s, a version %s user file: a conversion that kept no user; '%s --verify' "
                   "lists them",
                   k, oldname(), v.oldrow->name, verifier);
        return;
    }
}

// The commands that put ACTIONS.NEW in place, the list it replaces kept
// first where the run would have kept it.
std::string placing(const verdict& v) {
    const char *list = spelled(name::actionsnew), *actions = spelled(name::actions);
    std::string put = std::string(plat::moveovercommand) + " " + list + " " + actions;
    if (!v.keepfirst) return put;
    return std::string(plat::moveovercommand) + " " + actions + " " + spelled(name::actionsold) + ", then: " + put;
}

// Cut off before its renames: nothing of the users changed. The record
// is put aside, not removed, so that what it says of the merge is kept.
// Cut off between them: the renames the run had left are the operator's,
// then the list's where it stands.
void cutoff(const verdict& v) {
    if (v.cutbetween) {
        // The list too, where it stands whole; else the merge again.
        std::string then = !v.newlist   ? ""
                           : v.newwhole ? ", then: " + placing(v)
                                        : ", then: " + merger(v) + " --merge-only";
        plat::note("%s: a run of %s began on %s and was cut off between its two renames: %s is the old user file and "
                   "%s the whole conversion of it; finish it with: %s %s %s%s",
                   logname(), recordedby(*v.rec), recordedon(*v.rec), oldname(), newname(), plat::movecommand,
                   newname(), kovname(), then.c_str());
        return;
    }
    // One put aside before is in this record already: the command that
    // takes its place (Windows' ren takes no name that is there).
    const char* move = plat::exists(spelled(name::cut)) ? plat::moveovercommand : plat::movecommand;
    plat::note("%s: a run of %s began on %s and was cut off before %s was replaced: put the record aside and run "
               "again: %s %s %s",
               logname(), recordedby(*v.rec), recordedon(*v.rec), kovname(), move, logname(), spelled(name::cut));
}

// The users replaced, the list written and not in its place: putting it
// there is all that is left, where it is whole; else the merge again.
void listcut(const verdict& v) {
    const char *list = spelled(name::actionsnew), *actions = spelled(name::actions);
    if (v.newwhole)
        plat::note("%s: a run of %s began on %s, replaced the users and was cut off before %s was replaced: %s is the "
                   "new list; finish it with: %s",
                   logname(), recordedby(*v.rec), recordedon(*v.rec), actions, list, placing(v).c_str());
    else
        plat::note("%s: a run of %s began on %s, replaced the users and was cut off before %s was replaced, and %s is "
                   "not the whole list it wrote: build it again with: %s --merge-only",
                   logname(), recordedby(*v.rec), recordedon(*v.rec), actions, list, merger(v).c_str());
}

void mergecut(const verdict& v) {
    const char *list = spelled(name::actionsnew), *actions = spelled(name::actions);
    if (v.newwhole)
        plat::note("%s: a --merge-only was cut off before %s was replaced: %s is its list; put it in place with: %s, "
                   "or run '%s --merge-only' again",
                   logname(), actions, list, placing(v).c_str(), merger(v).c_str());
    else
        plat::note("%s: a --merge-only was cut off before %s was replaced, and %s is not a whole list: run '%s "
                   "--merge-only' again",
                   logname(), actions, list, merger(v).c_str());
}

void undocut(const verdict& v) {
    plat::note("%s: an undo of the upgrade began and was cut off: finish it with: %s --undo", logname(),
               merger(v).c_str());
}

void notold(const verdict& v) {
    if (v.untold)
        plat::note("%s: %s, so which version it is cannot be told; if it is a version %s user file, '%s --force' "
                   "converts it all the same",
                   kovname(), v.rule.c_str(), v.row->name, progname());
    else
        plat::note("%s: %s; %s converts it", kovname(), v.rule.c_str(), v.otherrow->program);
}

void toomany(const verdict& v) {
    plat::note("%s: %llu records; the format holds %d", kovname(),
               (unsigned long long)(v.file->length / (uint64_t)v.row->size), umax);
}

void nolist(const verdict& v, name list) { plat::tell(spelled(list), v.reason); }
void noactions(const verdict& v) { nolist(v, name::actions); }
void noaction(const verdict& v) { nolist(v, name::action); }
void notalktype(const verdict& v) { nolist(v, name::talktype); }

struct row {
    refusal r;
    msg m;
    void (*advice)(const verdict& v);
    // Found once the user file was: what the examination found of it is
    // told first, as for a run that goes on.
    bool late;
};

// In the order of the enum, from the first kind after none: the
// static_assert below holds it there.
constexpr row rows[] = {
    {refusal::ground, msg::ground, ground, false},
    {refusal::twonames, msg::twonames, twonames, false},
    {refusal::noopen, msg::noopen_kov, noopen, false},
    {refusal::inuse, msg::inuse, inuse, false},
    {refusal::noread, msg::noread_kov, noread, false},
    {refusal::noreadold, msg::noread_old, noreadold, false},
    {refusal::noreadnew, msg::noread_new, noreadnew, false},
    {refusal::samename, msg::samename, samename, false},
    {refusal::norecord, msg::noread_log, norecord, false},
    {refusal::nocut, msg::noread_cut, nocut, false},
    {refusal::notrecord, msg::notrecord, notrecord, false},
    {refusal::already, msg::already, already, false},
    {refusal::cutoff, msg::cutoff, cutoff, false},
    {refusal::listcut, msg::listcut, listcut, false},
    {refusal::mergecut, msg::mergecut, mergecut, false},
    {refusal::undocut, msg::undocut, undocut, false},
    {refusal::notold, msg::notold, notold, false},
    {refusal::toomany, msg::toomany, toomany, false},
    {refusal::noactions, msg::noopen_actions, noactions, true},
    {refusal::noaction, msg::noopen_action, noaction, true},
    {refusal::notalktype, msg::noopen_talktype, notalktype, true},
};

static_assert(plat::inorder(rows, &row::r, 1, (int)refusal::count_),
              "one row per refusal, in the order of the enum");

}  // namespace

void refuse(const verdict& v) {
    if (!v.refused()) return;
    const row& r = rows[(int)v.why - 1];
    if (r.late) tellfound(v);
    say(r.m);
    r.advice(v);
}

void advise(const verdict& v) {
    if (v.refused()) rows[(int)v.why - 1].advice(v);
}

}  // namespace kov
