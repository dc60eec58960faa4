#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kovlift.h"
#include "names.h"
#include "phase.h"

namespace kov {

namespace {

// The names as this installation spells them (names.h).
const char* ACTIONS() { return spelled(name::actions); }
const char* NEWACTIONS() { return spelled(name::actionsnew); }
const char* OLDACTIONS() { return spelled(name::actionsold); }

struct list {
    kov::name file;
    const char* kind;
    size_t headw, textw;  // read widths: the longest line read whole, + 1
    msg noopen;
    msg noread;
    refusal unreadable;  // the examination's, for a list that is there and cannot be read
    const char* opening;
    const char* closing;
};

const list lists[] = {
    {name::action, "NORMAL", 10, 255, msg::noopen_action, msg::noread_action, refusal::noaction,
     "\nConverting old style ACTION.KOV  :  %-5i",
     "\b\b\b\b\b%i Actions converted.\n"},
    {name::talktype, "TALKTYPE", 9, 254, msg::noopen_talktype, msg::noread_talktype, refusal::notalktype,
     "Converting old style TALKTYPE.KOV:  %-5i",
     "\b\b\b\b\b%i TalkTypes converted.\n"},
};

const char* const question = "\nACTIONS.KOV exists!  Overwrite (y/N)? ";
const char* const building = "\nBuilding ACTIONS.KOV...\n";
const char* const done = "\nDone!  %i entries written to ACTIONS.KOV.\n\n";

// One line read turned into a field: the text up to its first zero byte,
// without its line feed, followed by exactly one line feed. seen: where to
// note a line that was cut.
bool field(plat::textreader& src, char* buf, size_t w, size_t* n, listseen* seen) {
    if (!src.line(buf, w, n)) return false;
    if (seen && src.cut()) seen->cut.push_back({src.lines(), (int)w - 1});
    const void* zero = memchr(buf, 0, *n);
    if (zero) *n = (size_t)(static_cast<const char*>(zero) - buf);
    if (*n > 0 && buf[*n - 1] == '\n') --*n;
    buf[(*n)++] = '\n';
    return true;
}

// The next record of an old list, and the entry it becomes: its kind, then
// its four fields, each line ending in a line feed (written out as CR LF).
// False when the list has no whole record left; a record cut short by a
// read error is no record.
bool entry(plat::textreader& src, const char* kind, size_t headw, size_t textw, std::string* out,
           listseen* seen = nullptr) {
    char line[500];
    size_t n;
    out->assign(kind);
    *out += '\n';
    for (int k = 0; k < 4; k++) {
        if (!field(src, line, k == 0 ? headw : textw, &n, seen)) return false;
        out->append(line, n);
    }
    return !src.fail();
}

// Whether ACTIONS.KOV may be replaced; why not, in words. users: USERS.KOV
// as the examination found it.
bool replaceable(const verdict& v, char* words, size_t n) {
    const plat::info &a = v.actions, &users = v.kov;
    plat::info a2;
    plat::err e = a.k == plat::kind::dir ? plat::code(plat::cause::isdir) : 0;
    if (!e && a.k == plat::kind::file) e = plat::writable(ACTIONS());
    if (e) {
        plat::words(e, words, n);
        return false;
    }
    // The merge takes the name ACTIONS.KOV, and first the name ACTIONS.NEW:
    // neither may be the only name of the users.
    if ((e = plat::look(NEWACTIONS(), false, &a2))) {
        plat::words(e, words, n);
        return false;
    }
    const std::pair<const plat::info*, const char*> names[] = {{&a, ACTIONS()}, {&a2, NEWACTIONS()}};
    for (auto [i, name] : names)
        if (users.k == plat::kind::file && i->k == plat::kind::file && i->dev == users.dev && i->ino == users.ino) {
            snprintf(words, n, "%s is USERS.KOV under another name", name);
            return false;
        }
    return true;
}

// The new list whole and on the disk, to go in place of the old only then:
// until it does, ACTIONS.KOV stays exactly as it was.
bool finishlist(plat::newfile& out, journal& j, int entries) {
    plat::err e = out.f.sync();
    plat::err x = out.f.close();
    if (!e) e = x;
    // Its name durable too, before a record names it as written: a disk
    // that keeps the record and loses the name would leave a record that
    // says a list was written of which nothing is there.
    if (!e) e = plat::syncdir();
    if (e) {
        out.discard();
        say(msg::nowrite_actions);
        plat::tell(ACTIONS(), e);
        return false;
    }
    j.merged = journal::merge::wrote;
    j.entries = entries;
    j.was = j.found.listwas;
    return true;
}

// What the old list's successor is made like: the ACTIONS.KOV it replaces,
// else ACTION.KOV, else USERS.KOV, the installation's own file, as the
// examination found them; nullptr when none is a file.
const char* model(const verdict& v, plat::rights* r) {
    if (v.actionsfile) {
        *r = v.actionsrights;
        return ACTIONS();
    }
    if (!v.lists.empty() && !v.lists[0].missing) {
        *r = v.lists[0].r;
        return v.lists[0].name;
    }
    if (v.kov.k == plat::kind::file) {
        *r = v.users;
        return spelled(name::kov);
    }
    return nullptr;
}

}  // namespace

int convlist(plat::file& out, plat::textreader& src, const char* kind, size_t headw, size_t textw) {
    std::string e;
    int count = 0;
    while (!src.end() && entry(src, kind, headw, textw, &e)) {
        if (plat::puttext(out, e.data(), e.size())) return -1;
        count++;
        plat::count(count);
    }
    return count;
}

void examinelists(verdict& v) {
    // ACTIONS.KOV, which the merge replaces: a link to nothing, a FIFO or a
    // device there is no list, and one that cannot be looked at could be
    // anything.
    plat::info to;
    if ((v.reason = plat::look(ACTIONS(), false, &v.actions)) ||
        (v.actions.k == plat::kind::link && (v.reason = plat::look(ACTIONS(), true, &to)))) {
        v.why = refusal::noactions;
        return;
    }
    bool link = v.actions.k == plat::kind::link;
    const plat::info& file = link ? to : v.actions;
    if ((link && file.k == plat::kind::none) || file.k == plat::kind::other) {
        v.why = refusal::noactions;
        v.reason = file.k == plat::kind::none ? plat::dangling : plat::notregular;
        return;
    }
    // The list the merge replaces is the new one's model: who may read it.
    v.actionsfile = file.k == plat::kind::file;
    if (v.actionsfile && (v.reason = plat::rightsof(ACTIONS(), file, &v.actionsrights))) {
        v.why = refusal::noactions;
        return;
    }
    // The installation's own list is kept as ACTIONS.OLD, so that going
    // back puts it back; a link there is no list of the installation's.
    if (v.actions.k == plat::kind::none) v.listwas = mergeline::over::made;
    else if (v.actions.k == plat::kind::file && v.keeps) v.listwas = mergeline::over::kept;
    else v.listwas = mergeline::over::replaced;
    if (v.listwas == mergeline::over::kept) {
        // One that cannot be looked at cannot be known to go either.
        plat::info old;
        if (plat::err e = plat::look(OLDACTIONS(), false, &old)) {
            v.oldlist = e;
        } else {
            v.oldlistthere = old.k != plat::kind::none;
            v.oldlist = old.k == plat::kind::dir ? plat::code(plat::cause::isdir) : old.noremove;
        }
    }
    for (const list& l : lists) {
        listseen seen;
        seen.name = spelled(l.file);
        plat::file f;
        if (plat::err e = f.openr(spelled(l.file))) {
            // A missing list ends the merge where it stands, as it does
            // today; the lists after it are not read.
            if (plat::why(e) == plat::cause::missing) {
                seen.missing = true;
                v.lists.push_back(seen);
                return;
            }
            v.why = l.unreadable;
            v.reason = e;
            return;
        }
        if ((v.reason = f.stat(&seen.file)) || (v.reason = plat::rightsof(seen.name, seen.file, &seen.r))) {
            v.why = l.unreadable;
            return;
        }
        plat::textreader src(f);
        std::string e;
        while (!src.end() && entry(src, l.kind, l.headw, l.textw, &e, &seen)) seen.entries++;
        if (src.fail()) {
            v.why = l.unreadable;
            v.reason = src.fail();
            return;
        }
        seen.leftover = (int)(src.lines() - 4 * seen.entries);
        v.lists.push_back(seen);
    }
}

namespace {

// The question, where there is a list to replace: true where the answer
// is Y (yes: given without asking).
bool overwrite(bool yes, journal& j) {
    if (j.found.actions.k == plat::kind::none) return true;
    j.asked = true;
    // Where the key comes from a terminal that standard output is not, the
    // question is shown there too: nobody waits at a blank screen.
    plat::say(question);
    if (!yes) plat::toterm(question);
    int c = yes ? 'Y' : plat::key(question);
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    // Only a printable key is echoed: a control byte would act on the
    // terminal instead of showing.
    char echo[3] = {(char)c, '\n', 0};
    const char* shown = c >= 32 && c < 127 ? echo : echo + 1;
    plat::say(shown);
    if (!yes) plat::toterm(shown);
    if (c == 'Y') return true;
    plat::say("\n");
    return false;
}

// ACTIONS.NEW made, its model's successor, but read by no account that
// could not read the lists its lines come from. False, having said why.
bool startlist(const verdict& v, plat::newfile& out) {
    plat::rights m;
    const char* like = model(v, &m);
    std::vector<plat::source> sources;
    for (const listseen& s : v.lists)
        if (!s.missing) sources.push_back({s.name, s.r});
    std::vector<std::string> taken;
    plat::rights r = plat::narrowed(m, sources, &taken);
    wrote(name::actionsnew);
    plat::err e = out.make(NEWACTIONS());
    plat::lost l;
    const char* failed = NEWACTIONS();
    if (!e && like) {
        // For its attributes too: the new list must not lose them unsaid.
        plat::file from;
        if ((e = from.openr(like)))
            failed = like;
        else
            e = out.inherit(r, &from, &l);
        if (e) out.discard();
    }
    if (e) {
        // The console names the file that could not be opened: the model
        // (at the limit of descriptors, say) is no ACTIONS.KOV.
        auto is = [&](name n) { return strcmp(failed, spelled(n)) == 0; };
        say(is(name::action) ? msg::noopen_action : is(name::kov) ? msg::noopen_kov : msg::noopen_actions);
        plat::tell(failed, e);
        return false;
    }
    if (like)
        for (const std::string& t : taken) plat::note("%s: %s", NEWACTIONS(), t.c_str());
    if (l.any()) plat::note("%s: %s could not be kept from %s here", NEWACTIONS(), l.words().c_str(), like);
    return true;
}

// What came of one old list: its entries added, not there (said), or a
// failure (said, and the new list removed).
enum class added { read, missing, failed };
added addlist(const list& l, plat::newfile& out, int* entries) {
    plat::file f;
    if (plat::err e = f.openr(spelled(l.file))) {
        // A missing list is no failure: the entries so far are the new
        // list. One that is there but cannot be read (a directory, no right
        // to it) must not cost the earlier list.
        if (plat::why(e) == plat::cause::missing) {
            mention(l.noopen);
            plat::tell(spelled(l.file), e);
            return added::missing;
        }
        say(l.noopen);
        plat::tell(spelled(l.file), e);
        out.discard();
        return added::failed;
    }
    plat::sayf(l.opening, 0);
    plat::textreader src(f);
    int n = convlist(out.f, src, l.kind, l.headw, l.textw);
    if (n < 0) {
        plat::err e = out.f.close();  // the write that failed, once more
        out.discard();
        say(msg::nowrite_actions);
        plat::tell(NEWACTIONS(), e);
        return added::failed;
    }
    // A list cut short by a read error must not pass for a whole one.
    if (src.fail()) {
        out.discard();
        say(l.noread);
        plat::tell(spelled(l.file), src.fail());
        return added::failed;
    }
    plat::sayf(l.closing, n);
    *entries = n;
    return added::read;
}

}  // namespace

bool mergeactions(bool yes, journal& j, plat::newfile& out) {
    if (!overwrite(yes, j)) {
        j.merged = journal::merge::declined;
        return true;
    }
    j.merged = journal::merge::failed;
    // A list that cannot take ACTIONS.KOV's place fails as the merge's
    // first step, whatever the sources: none is kept for want of one that
    // could not have been written either.
    char w[200];
    if (!replaceable(j.found, w, sizeof w)) {
        say(msg::noopen_actions);
        plat::note("%s: %s", ACTIONS(), w);
        return false;
    }
    // Without ACTION.KOV there is no list to make: the one there stays,
    // none is made empty for want of it, and the console says so where the
    // merge would have begun.
    bool kept = j.found.actions.k != plat::kind::none;
    if (!j.found.lists.empty() && j.found.lists[0].missing && kept) {
        plat::say(building);
        mention(lists[0].noopen);
        plat::tell(spelled(lists[0].file), plat::code(plat::cause::missing));
        j.merged = journal::merge::missing;
        j.missing = 0;
        return true;
    }
    if (!startlist(j.found, out)) return false;
    plat::say(building);
    int total = 0;
    for (size_t k = 0; k < sizeof lists / sizeof lists[0]; k++) {
        int n = 0;
        switch (addlist(lists[k], out, &n)) {
        case added::read: total += n; continue;
        case added::failed: return false;
        case added::missing:
            // Gone since the examination, or ACTION.KOV gave no entry and
            // TALKTYPE.KOV is not there: no list of nothing either.
            if (total == 0 && kept) {
                out.discard();
                j.merged = journal::merge::missing;
                j.missing = (int)k;
                return true;
            }
            return finishlist(out, j, total);
        }
    }
    if (!finishlist(out, j, total)) return false;
    plat::sayf(done, total);
    return true;
}

void dropstale(const plat::newfile& out, const verdict& v) {
    if (out.pending() || !v.newlist) return;
    plat::info i;
    plat::err why;
    if (plat::lookat(NEWACTIONS(), false, &i, &why) != plat::seen::there || i.k != plat::kind::file) return;
    if (plat::err e = plat::remove(NEWACTIONS()))
        plat::tell(NEWACTIONS(), e);
    else
        plat::note("%s: a list that a run cut off wrote and never put in place: removed", NEWACTIONS());
}

namespace {

// The list it replaces kept as ACTIONS.OLD, an earlier one deleted first
// (said), then the new one in its place, durably. Where the new one cannot
// take the place, the kept one goes back to it. *what: what failed, named.
plat::err keepandplace(plat::newfile& out, const verdict& v, std::string* what) {
    *what = OLDACTIONS();
    if (v.oldlist) return v.oldlist;
    if (v.oldlistthere) {
        plat::err e = plat::remove(OLDACTIONS());
        if (e && plat::why(e) != plat::cause::missing) return e;
        if (!e) plat::note("%s: the earlier one deleted, to keep %s as it was", OLDACTIONS(), ACTIONS());
    }
    *what = std::string(ACTIONS()) + " to " + OLDACTIONS();
    if (plat::err e = plat::rename(ACTIONS(), OLDACTIONS())) return e;
    *what = std::string(NEWACTIONS()) + " to " + ACTIONS();
    if (plat::err e = out.rename(ACTIONS())) {
        plat::rename(OLDACTIONS(), ACTIONS());
        return e;
    }
    out.keep();
    *what = ACTIONS();
    return plat::syncdir();
}

}  // namespace

int placelist(plat::newfile& out, journal& j) {
    if (!out.pending()) return 0;
    const verdict& v = j.found;
    std::string what = ACTIONS();
    plat::err e = j.was == mergeline::over::kept ? keepandplace(out, v, &what) : out.replaceover(ACTIONS());
    // In place, but not durably: the new list all the same, and a failure.
    // Not in place: the earlier list; the new one stays until the record
    // says the merge failed (its owner removes it as the run ends), so that
    // a record cut off before that finds it, and does not take it for
    // written.
    int came = out.pending() ? 0 : placer::inplace;
    if (!e) return came;
    if (!came) j.merged = journal::merge::failed;
    say(msg::nowrite_actions);
    plat::tell(what.c_str(), e);
    return came | placer::failed;
}

namespace {

// The lines of a file written with CR LF line ends, each without it, as
// many as lie within a budget of bytes: what --verify holds against the
// merge. A line longer than any the merge writes is kept in part, so that
// memory stays bounded whatever the file holds.
class crlflines {
public:
    crlflines(plat::file& f, uint64_t budget) : f(f), left(budget) {}

    // The next line; false when no byte is left within the budget, or a
    // read failed (fail() says why). ended() says whether it ended in CR
    // LF: the last line of the file may not.
    bool next(std::string* line) {
        line->clear();
        crlf = false;
        int c = get();
        if (c < 0) return false;
        for (; c >= 0; c = get()) {
            if (c == '\r') {
                int d = get();
                if (d == '\n') return crlf = true;
                if (d >= 0) at--;  // not a line end: the byte after is the line's too
            }
            if (line->size() < keep) line->push_back((char)c);
        }
        return true;
    }
    bool ended() const { return crlf; }
    plat::err fail() const { return failed; }

private:
    static constexpr size_t keep = 512;
    int get() {
        if (at == len) {
            if (left == 0 || failed) return -1;
            size_t want = (size_t)std::min<uint64_t>(sizeof buf, left);
            if ((failed = f.read(buf, want, &len)) || len == 0) return len = at = 0, -1;
            left -= len;
            at = 0;
        }
        return buf[at++];
    }
    plat::file& f;
    uint64_t left;
    plat::err failed = 0;
    bool crlf = false;
    unsigned char buf[4096];
    size_t at = 0, len = 0;
};

// The plural's ending, for a count of n.
const char* plural(uint64_t n) { return n == 1 ? "" : "s"; }

std::string quoted(const std::string& s) {
    return shown(reinterpret_cast<const unsigned char*>(s.c_str()), (int)s.size());
}

// The entries the two lists make, one after the other, as the merge made
// them; false at their end, or where one cannot be read (told on standard
// error, *failed set).
class merged {
public:
    bool next(std::string* e, bool* failed) {
        *failed = false;
        while (l < sizeof lists / sizeof lists[0]) {
            if (!src) {
                if (plat::err x = f.openr(spelled(lists[l].file))) {
                    if (plat::why(x) == plat::cause::missing) return false;  // the merge ended there too
                    plat::tell(spelled(lists[l].file), x);
                    return !(*failed = true);
                }
                src.emplace(f);
            }
            const list& li = lists[l];
            if (!src->end() && entry(*src, li.kind, li.headw, li.textw, e)) return true;
            if (src->fail()) {
                plat::tell(spelled(li.file), src->fail());
                return !(*failed = true);
            }
            src.reset();
            f.close();
            l++;
        }
        return false;
    }

private:
    size_t l = 0;
    plat::file f;
    std::optional<plat::textreader> src;
};

}  // namespace

namespace {

// ACTIONS.KOV against the merge of the lists as they stand: *differ the
// lines that differ, each said (the first ten, all with verbose) where
// report. Returns 0, or 2 where a file cannot be read (said).
int compareactions(bool verbose, bool report, int* differ) {
    *differ = 0;
    // The merge's length first, so that ACTIONS.KOV is read no further than
    // it and one line more, however large it is.
    uint64_t length = 0;
    std::string e;
    bool bad;
    // Each of its lines ends in CR LF there.
    for (merged m; m.next(&e, &bad);) length += e.size() + (uint64_t)std::count(e.begin(), e.end(), '\n');
    if (bad) return 2;
    plat::file f;
    uint64_t size;
    plat::err x = f.openr(ACTIONS());
    if (!x) x = f.size(&size);
    if (x) {
        plat::tell(ACTIONS(), x);
        return 2;
    }
    uint64_t budget = length + 512;
    crlflines got(f, budget);
    merged want;
    std::string a, b;
    size_t wantlines = 0, gotlines = 0, i = 0;
    int& differs = *differ;
    std::vector<std::string> pending;  // the merge's lines of its entry so far
    bool morewant = true, moregot = true;
    for (;; i++) {
        if (pending.empty() && morewant) {
            if ((morewant = want.next(&e, &bad))) {
                for (size_t at = 0; at < e.size();) {
                    size_t lf = e.find('\n', at);
                    pending.push_back(e.substr(at, lf - at));
                    at = lf + 1;
                }
                std::reverse(pending.begin(), pending.end());
            } else if (bad) {
                return 2;
            }
        }
        bool hasa = !pending.empty();
        if (hasa) a = pending.back(), pending.pop_back(), wantlines++;
        bool hasb = moregot && (moregot = got.next(&b));
        if (got.fail()) {
            plat::tell(ACTIONS(), got.fail());
            return 2;
        }
        if (hasb) gotlines++;
        if (!hasa && !hasb) break;
        // Every line the merge writes ends in CR LF, the last one too.
        if (hasa && hasb && a == b && got.ended()) continue;
        if ((size_t)differs++ >= listed(verbose) || !report) continue;
        std::string s = "ACTIONS.KOV line " + std::to_string(i + 1) + ": ";
        s += hasa ? quoted(a) + " in the merge" : "nothing in the merge";
        s += ", ";
        s += hasb ? quoted(b) + (got.ended() ? "" : " with no CR LF at its end") + " in ACTIONS.KOV"
                  : "nothing in ACTIONS.KOV";
        plat::say((s + ".\n").c_str());
    }
    if (report) andmore((size_t)differs, verbose, "differing lines of ACTIONS.KOV");
    // What lies past the budget is more than the merge wrote: it differs,
    // whatever it holds.
    if (size > budget) differs++;
    if (!report) return 0;
    if (size > budget) {
        plat::sayf("ACTIONS.KOV: %lu line%s, then %llu byte%s more, not read; %lu line%s in the merge of ACTION.KOV "
                   "and TALKTYPE.KOV; %d differ%s.\n",
                   (unsigned long)gotlines, plural(gotlines), (unsigned long long)(size - budget), plural(size - budget),
                   (unsigned long)wantlines, plural(wantlines), differs, differs == 1 ? "s" : "");
    } else {
        plat::sayf("ACTIONS.KOV: %lu line%s, %lu in the merge of ACTION.KOV and TALKTYPE.KOV; %d differ%s.\n",
                   (unsigned long)gotlines, plural(gotlines), (unsigned long)wantlines, differs, differs == 1 ? "s" : "");
    }
    return 0;
}

}  // namespace

int verifyactions(bool verbose) {
    record r;
    bool there;
    if (readrecord(&r, &there) || !there || !r.ours || !(r.wrote() || r.onlyopen)) {
        plat::say("ACTIONS.KOV: not compared: no record of this tool says a run wrote it.\n");
        return 0;
    }
    int differ;
    if (int s = compareactions(verbose, true, &differ)) return s;
    return differ ? 1 : 0;
}

int actionsdiffer(int* lines) { return compareactions(false, false, lines); }

}  // namespace kov
