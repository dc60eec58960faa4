#include "check.h"

#include <cstdio>
#include <cstring>

#include "dry.h"
#include "judge.h"
#include "layout.h"
#include "messages.h"
#include "platform.h"

namespace kov {

namespace {

void line(const std::string& s) { plat::say((s + "\n").c_str()); }

// When, where and by what the check was made, so that a report kept for
// later says what it is: "Checked on 2027-01-04 04:20 +0000 in /srv/kov by
// kovlift 1.0.0".
std::string checked() {
    plat::stamp t = plat::now();
    int off = t.offset < 0 ? -t.offset : t.offset;
    char when[64];
    snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d %c%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
             t.offset < 0 ? '-' : '+', off / 60 % 100, off % 60);
    std::string dir = plat::cwd();
    return std::string("Checked on ") + when + " in " + (dir.empty() ? "a directory the system cannot name" : dir) +
           " by " + progname() + " " + KOV_VERSION;
}

// Only 1 takes the singular, so an empty count reads "0 bytes".
std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string ofsample(const fit& f) { return std::to_string(f.fits) + " of " + std::to_string(f.tried); }

// USERS.KOV, and which layout the examination took it for.
// A file found converted is counted in the records it holds, not in the
// old ones it was taken for until then.
void userfile(const verdict& v) {
    bool converted = v.how != converted::no && !v.looksold;
    int size = converted ? v182::size : v.row->size;
    const usersfound& f = *v.file;
    long records = (long)(converted ? f.length / (uint64_t)size : f.records);
    uint64_t tail = converted ? f.length % (uint64_t)size : f.tail;
    std::string s = "USERS.KOV: " + plural((long)f.length, "byte", "bytes") + ", " +
                    plural(records, "record", "records") + " of " + std::to_string(size) + " bytes";
    if (tail) s += " and " + plural((long)tail, "byte", "bytes") + " more, which are not read";
    line(s + "; the limit is " + std::to_string(umax) + " records.");
    // The sample, where the examination took one.
    if (!v.judged) return;
    const judgement& g = *v.judged;
    bool two = versions().size() == 2;
    s = "Sampled records: " + samples(g, "");
    const version* by = nullptr;
    switch (reading(g, *v.row, &by)) {
    case reads::mine: s += std::string(": plainly version ") + v.row->name; break;
    case reads::other: s += std::string(": plainly version ") + by->name; break;
    case reads::nothing: s += two ? ": no text of either layout is there" : ": no text of any layout is there"; break;
    case reads::junk:
        s += two ? ": no text of either layout, and bytes that are no text"
                 : ": no text of any layout, and bytes that are no text";
        break;
    case reads::mixed: s += two ? ": neither plainly" : ": none plainly"; break;
    }
    s += std::string(" (a layout is plain where at least half of its sample reads as it, a quarter more than of ") +
         (two ? "the other's)" : "each other's)");
    if (g.first.tried) s += "; " + ofsample(g.first) + " 2048-byte records hold texts in their first half";
    line(s + ".");
}

void lists(const journal& j) {
    std::string s;
    for (const listseen& l : j.found.lists) {
        s += s.empty() ? "" : "; ";
        s += std::string(l.name) + ": " + (l.missing ? "not there" : plural(l.entries, "entry", "entries"));
    }
    if (!s.empty()) line("Lists: " + s + ".");
}

// What the run would cut of the lists: nothing where it would write no
// list (one kept, or a merge that fails), as its record says.
bool listcut(const journal& j) { return j.merged == journal::merge::wrote; }

void counts(const journal& j) {
    std::string s = "Counts: " + plural((long)j.found.file->records, "record", "records");
    if (j.converted)
        s += ", " + std::to_string(j.written) + " to be converted, " + std::to_string(j.drops.size()) +
             " to be dropped, " + plural((long)j.cuts.size(), "text", "texts") + " to be cut";
    long cut = 0, leftover = 0;
    for (const listseen& l : j.found.lists) cut += listcut(j) ? (long)l.cut.size() : 0, leftover += l.leftover;
    if (!j.found.lists.empty()) s += "; " + plural(cut, "list line", "list lines") + " to be cut";
    if (leftover) s += ", " + plural(leftover, "line", "lines") + " after the last whole record of a list";
    line(s + ".");
}

void details(const journal& j, bool verbose) {
    bool lines = false;
    for (const listseen& l : j.found.lists) lines = lines || (listcut(j) && (!l.cut.empty() || l.leftover));
    if (j.drops.empty() && j.cuts.empty() && !lines) return;
    line("Records are counted from 0, the lines of a list from 1.");
    // In the order of the records, the first of each kind.
    auto d = j.drops.begin();
    auto c = j.cuts.begin();
    size_t dropped = 0, cut = 0, most = listed(verbose);
    while (d != j.drops.end() || c != j.cuts.end()) {
        if (c == j.cuts.end() || (d != j.drops.end() && d->record <= c->record)) {
            if (dropped++ < most)
                line("Record " + std::to_string(d->record) + " would be dropped: shorttext " + shown(d->shorttext) +
                     ", longtext " + shown(d->longtext) + ".");
            ++d;
        } else {
            if (cut++ < most)
                line("Record " + std::to_string(c->record) + ": " + c->field + " would be cut to " +
                     plural(c->to, "character", "characters") + ".");
            ++c;
        }
    }
    andmore(dropped, verbose, "records to be dropped");
    andmore(cut, verbose, "texts to be cut");
    size_t cutlines = 0;
    for (const listseen& l : listcut(j) ? j.found.lists : std::vector<listseen>{}) {
        for (const listseen::cutline& c : l.cut)
            if (cutlines++ < most)
                line(std::string(l.name) + " line " + std::to_string(c.line) + " would be cut to " +
                     plural(c.to, "character", "characters") + ".");
        if (l.leftover)
            line(std::string(l.name) + ": the last " + plural(l.leftover, "line", "lines") + " would be left out, for " +
                 (l.leftover == 1 ? "it makes" : "they make") + " no whole record.");
    }
    andmore(cutlines, verbose, "list lines to be cut");
}

void deeds(const plat::dry& d) {
    std::string s;
    for (const plat::dry::deed& x : d.deeds()) {
        s += s.empty() ? "" : ", ";
        switch (x.w) {
        case plat::dry::deed::create: s += "create " + x.a + " (" + human(x.bytes) + ")"; break;
        case plat::dry::deed::remove: s += "delete " + x.a; break;
        case plat::dry::deed::rename: s += "rename " + x.a + " to " + x.b; break;
        case plat::dry::deed::replace: s += "replace " + x.b + " with " + x.a; break;
        case plat::dry::deed::link: s += "give " + x.a + " the second name " + x.b; break;
        }
    }
    if (!s.empty()) line("The run would " + s + ".");
}

// The least room with which the run gets through, where the room is what
// stops it: the run once more with room to spare, then with as much room
// as halves what is left to tell, until one block tells. Where it stops
// with room to spare too, the room it had taken when it stopped, at the
// least (*least).
uint64_t leastroom(os::sys& base, const opts& o, stages run, const plat::dry& d, bool* least) {
    auto gets = [&](uint64_t free, uint64_t* peak) {
        plat::dry x(base, free);
        journal j;
        os::scope held(x);
        bool ok = run(o, j) == 0;
        if (peak) *peak = x.peak();
        return ok;
    };
    uint64_t lo = d.room().free, hi;
    *least = !gets(UINT64_MAX / 4, &hi) || hi <= lo;
    if (*least) return d.needed();
    while (hi - lo > 1) {
        uint64_t mid = lo + (hi - lo) / 2;
        (gets(mid, nullptr) ? hi : lo) = mid;
    }
    return hi;
}

// The room the run takes, or (for a run that stops) the room it lacks:
// need, at the least where least says so.
void space(const plat::dry& d, int status, uint64_t need, bool least) {
    const os::fsinfo& f = d.room();
    if (d.deeds().empty()) return;
    // The blocks as the file system takes them: those that map a file's
    // blocks too, where it keeps such.
    const char* own = f.mapped ? ", the file system's own among them" : "";
    std::string s;
    if (status && need) {
        s = std::string("Space: the run needs ") + (least ? "at least " : "") + human(need * f.block) +
            " more than now (" + plural((long)need, "block", "blocks") + " of " + human(f.block) + own + "), " +
            human(f.free * f.block) + " free: " + human((need - f.free) * f.block) + " short";
    } else {
        s = "Space: at its fullest the run takes " + plural((long)d.peak(), "block", "blocks") + " of " +
            human(f.block) + " more than now (" + human(d.peak() * f.block) + own + ")";
        if (f.counted)
            s += "; " + human(f.free * f.block) + " " + (f.free * f.block == 1 ? "is" : "are") + " free";
        else
            s += "; the file system does not say how much is free";
    }
    if (f.rootshare) s += "; the share kept for root is not counted here";
    if (f.filelimit != UINT64_MAX) s += "; files may grow to " + human(f.filelimit);
    line(s + ".");
    line("Not foreseen: a disk that fails during the run, a power cut, a quota.");
}

void conclusion(int status, const plat::dry& d, std::optional<msg> m) {
    if (status == 0) {
        line("Verdict: the run would succeed.");
    } else if (m) {
        // The message as the run would print it, on one line.
        const char* s = text(*m);
        while (*s == '\n') s++;
        size_t n = strlen(s);
        while (n > 0 && s[n - 1] == '\n') n--;
        line("Verdict: the run would stop with \"" + std::string(s, n) + "\".");
    } else {
        line("Verdict: the run would end with exit status " + std::to_string(status) + ".");
    }
    if (d.errors.empty()) return;
    line(status ? "The run would say why on standard error:" : "The run would say on standard error:");
    for (size_t at = 0; at < d.errors.size();) {
        size_t end = d.errors.find('\n', at);
        if (end == std::string::npos) end = d.errors.size();
        line("  " + d.errors.substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace

// Divides by 1024 until the value is below 1024 or the unit is TiB: 3145728 becomes 3072, then 3,
// and prints "3.0 MiB". The bound on u keeps the index inside units, so larger values stay in TiB.
std::string human(uint64_t n) {
    if (n < 1024) return plural((long)n, "byte", "bytes");
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = (double)n / 1024;
    int u = 0;
    while (v >= 1024 && u < 3) v /= 1024, u++;
    char b[32];
    snprintf(b, sizeof b, "%.1f %s", v, units[u]);
    return b;
}

int checkrun(const tool& t, opts o, stages run) {
    banner(t);
    if (o.dir)
        line(std::string("\nCheck of ") + o.dir + ": nothing is written, renamed or deleted.");
    else
        line("\nCheck only: nothing is written, renamed or deleted.");
    line(checked());
    // The run's own answer to the question would be the operator's key;
    // the check cannot know it, so it takes the path that writes.
    o.yes = true;
    o.check = false;
    journal j;
    j.verbose = o.verbose;
    plat::dry d(os::get());
    int status;
    forgetsaid();
    {
        os::scope held(d);
        status = run(o, j);
    }
    std::optional<msg> stop = lastsaid();
    bool least = false;
    uint64_t need = status && d.needed() ? leastroom(os::get(), o, run, d, &least) : 0;
    if (j.found.file) userfile(j.found);
    lists(j);
    if (j.found.file && (j.converted || !j.found.lists.empty())) counts(j);
    if (j.asked) line("ACTIONS.KOV exists: the run asks before replacing it; this check takes the answer to be Y, "
                      "as --yes does.");
    details(j, o.verbose);
    deeds(d);
    space(d, status, need, least);
    conclusion(status, d, stop);
    return status ? 1 : 0;
}

}  // namespace kov
