#include "record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "names.h"

namespace kov {

namespace {

// A record's lines are read a piece at a time, so that one of any length
// is read in bounded memory; of a line, no more than this is kept, far
// more than any line the programs look at.
constexpr size_t longest = 4096;

// "version 1.0x (787-byte records)", as fromline() writes it, into the
// name and size; a line of another form leaves both empty.
void fromvalues(const std::string& t, record* r) {
    size_t open = t.rfind(" (");
    int n = 0;
    if (t.compare(0, 8, "version ") != 0 || open == std::string::npos || open <= 8) return;
    if (sscanf(t.c_str() + open, " (%d-byte records)", &n) != 1 || n <= 0) return;
    std::string name = t.substr(8, open - 8);
    if (t != "version " + name + " (" + std::to_string(n) + "-byte records)") return;
    r->from = name;
    r->fromsize = n;
}

}  // namespace

namespace {

// The lists a merge line may name, in the order the merge reads them.
const char* const listnames[] = {"ACTION.KOV", "TALKTYPE.KOV"};

// "1 record", "2 records".
std::string count(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the merge came to, without who ran it.
std::string outcome(const mergeline& m) {
    switch (m.outcome) {
    case mergeline::came::none: return m.text;
    case mergeline::came::wrote: {
        std::string l = "wrote ACTIONS.KOV (" +
                        (m.oneentries ? std::string("1 entries") : count(m.entries, "entry", "entries")) + ")";
        if (m.was == mergeline::over::replaced) l += ", replacing the earlier one";
        if (m.was == mergeline::over::kept) l += ", replacing the earlier one, kept as ACTIONS.OLD";
        if (m.was == mergeline::over::made) l += ", a new file";
        return l;
    }
    case mergeline::came::declined: return "declined, ACTIONS.KOV kept";
    case mergeline::came::failed: return "failed, ACTIONS.KOV kept";
    case mergeline::came::missing: return std::string(listnames[m.list]) + " missing, ACTIONS.KOV kept";
    }
    return m.text;
}

}  // namespace

// The outcome, then who ran it, the nearest first.
std::string mergetext(const mergeline& m) {
    std::string l = "merge: " + outcome(m);
    // A line kept as its text may name who already.
    bool named = m.outcome == mergeline::came::none && m.text.find(", by ") != std::string::npos;
    for (const std::string& who : m.by) {
        l += named ? "; carried from " : ", by ";
        l += who;
        named = true;
    }
    return l + "\r\n";
}

mergeline mergevalues(const std::string& t) {
    mergeline m;
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        size_t next = t.find("; carried from ", at);
        parts.push_back(t.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 15;
    }
    std::string base = parts[0];
    if (size_t by = base.find(", by "); by != std::string::npos) {
        m.by.push_back(base.substr(by + 5));
        base.erase(by);
    }
    for (size_t i = 1; i < parts.size(); i++) m.by.push_back(parts[i]);
    int n = 0;
    char tail[16];
    if (base == "declined, ACTIONS.KOV kept")
        m.outcome = mergeline::came::declined;
    else if (base == "failed, ACTIONS.KOV kept")
        m.outcome = mergeline::came::failed;
    else if (sscanf(base.c_str(), "wrote ACTIONS.KOV (%d %15[a-z])", &n, tail) == 2 && n >= 0) {
        m.outcome = mergeline::came::wrote;
        m.entries = n;
        m.oneentries = n == 1 && base.compare(0, 29, "wrote ACTIONS.KOV (1 entries)") == 0;
        auto ends = [&](const std::string& e) {
            return base.size() > e.size() && base.compare(base.size() - e.size(), e.size(), e) == 0;
        };
        if (ends(", replacing the earlier one"))
            m.was = mergeline::over::replaced;
        else if (ends(", replacing the earlier one, kept as ACTIONS.OLD"))
            m.was = mergeline::over::kept;
        else if (ends(", a new file"))
            m.was = mergeline::over::made;
    }
    for (int l = 0; l < 2; l++)
        if (base == std::string(listnames[l]) + " missing, ACTIONS.KOV kept") {
            m.outcome = mergeline::came::missing;
            m.list = l;
        }
    // What is not the line written back from its values (a form of none of
    // this tool's lines) is kept as it stands, whoever it names.
    if (m.outcome == mergeline::came::none || mergetext(m) != "merge: " + t + "\r\n") {
        m = mergeline{};
        m.text = t;
    }
    return m;
}

bool mergeline::wrote() const {
    return outcome == came::wrote || (outcome == came::none && text.compare(0, 6, "wrote ") == 0);
}

bool mergeline::own() const {
    return outcome == came::none ? text.find(", by ") == std::string::npos : by.empty();
}

namespace {

// One function a line kind, each with its line end.
std::string line(const char* key, const std::string& value) { return std::string(key) + ": " + value + "\r\n"; }
std::string version(const std::string& name, int size) {
    return "version " + name + " (" + std::to_string(size) + "-byte records)";
}
std::string fromline(const record& r) { return line("from", version(r.from, r.fromsize)); }
std::string toline(const record& r) { return line("to", version("1.82", r.tosize)); }
std::string tailline(uint64_t n) {
    return line("tail", count((long)n, "byte", "bytes") + " after the last record, not read");
}

}  // namespace

std::string recordtext(const record& r) {
    std::string t = std::string(recordhead) + "\r\n";
    t += line("program", r.program) + line("date", r.date) + fromline(r) + toline(r);
    for (const std::string& f : r.forced) t += line("forced", f);
    if (!r.layout.empty()) t += line("layout", r.layout);
    t += line("read", count(r.read, "record", "records"));
    if (r.tail) t += tailline(r.tail);
    t += line("written", count(r.written, "record", "records"));
    for (const dropline& d : r.drops) t += droptext(d);
    for (const lostline& l : r.lost) t += losttext(l);
    for (const mergeline& m : r.merges) t += mergetext(m);
    t += line("state", "begun");
    if (r.done) t += doneline();
    return t;
}

std::string doneline() { return line("state", "done"); }

std::string droptext(const dropline& d) {
    return line("dropped", "record " + std::to_string(d.record) + ": shorttext " + d.shorttext + ", longtext " +
                               d.longtext);
}

std::string losttext(const lostline& l) {
    if (l.cut) return line("cut", l.where + ", to " + count(l.n, "character", "characters"));
    return line("left out", "the last " + count(l.n, "line", "lines") + " of " + l.where + ", no whole record");
}

bool record::wrote() const {
    for (const mergeline& m : merges)
        if (m.wrote() && !((placefailed || abandoned) && m.own())) return true;
    return false;
}

bool record::listpending() const {
    if (placed || placefailed || onlyclosed || abandoned || (done && listfirst())) return false;
    return ownentries() >= 0;
}

int record::ownentries() const {
    for (const mergeline& m : merges)
        if (m.outcome == mergeline::came::wrote && m.own()) return m.entries;
    for (const mergeline& m : merges)
        if (m.wrote() && m.own()) return 0;
    return -1;
}

bool record::listtaken(bool newstands) const {
    for (const mergeline& m : merges) {
        if (!m.wrote()) continue;
        // Another run's, carried or a --merge-only's: it took the place.
        if (!m.own()) return true;
        if (placed || (done && listfirst()) || (!placefailed && !abandoned && !newstands)) return true;
    }
    return onlyopen && !newstands;
}

bool record::ownkeeps() const {
    for (const mergeline& m : merges)
        if (m.outcome == mergeline::came::wrote && m.own()) return m.was == mergeline::over::kept;
    return false;
}

bool record::listfirst() const { return program.size() > 6 && program.substr(program.find(' ') + 1) == "1.0.0"; }

std::string stateline(const char* state) { return line("state", state); }
std::string onlyline(const char* what) { return line("merge-only", what); }
std::string undoline(const std::string& what) { return line("undo", what); }

plat::err readrecord(record* r, bool* there) { return readrecord(r, there, spelled(name::record)); }

plat::err readrecord(record* r, bool* there, const char* name, bool* untrusted) {
    *r = record{};
    *there = false;
    plat::file f;
    if (plat::err e = f.openr(name)) return plat::why(e) == plat::cause::missing ? 0 : e;
    *there = true;
    // The file opened, not the name: what is read is what was judged.
    if (untrusted) {
        if (plat::err e = plat::othersmaychange(name, f, untrusted)) return e;
        if (*untrusted) return 0;
    }
    bool first = true, foreign = false;
    auto take = [&](std::string& line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            foreign = line != recordhead;
            r->ours = !foreign;
            return;
        }
        auto value = [&](const char* key) -> const char* {
            size_t n = strlen(key);
            return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
        };
        if (const char* v = value("program: ")) r->program = v;
        if (const char* v = value("date: ")) r->date = v;
        if (const char* v = value("from: ")) fromvalues(v, r);
        if (const char* v = value("read: ")) {
            // "1 record" and, as 1.0.0 wrote it, "1 records".
            int n = 0;
            char unit[16] = "";
            if (sscanf(v, "%d %15s", &n, unit) == 2 && n >= 0 && (!strcmp(unit, "records") || !strcmp(unit, "record")))
                r->read = n;
        }
        if (const char* v = value("tail: ")) r->tail = strtoull(v, nullptr, 10);
        if (const char* v = value("undo: ")) {
            if (!strcmp(v, "begun")) r->undo = record::undoing::begun;
            if (!strcmp(v, "done")) r->undo = record::undoing::done;
        }
        if (const char* v = value("state: ")) {
            r->done = r->done || strcmp(v, "done") == 0;
            r->replaced = r->replaced || strcmp(v, "users replaced") == 0;
            r->placed = r->placed || strcmp(v, "list placed") == 0;
        }
        if (const char* v = value("merge-only: ")) r->onlyopen = strcmp(v, "done") != 0;
        if (const char* v = value("merge: ")) {
            mergeline m = mergevalues(v);
            // After the users, the run's own list could not take its place.
            if (r->replaced && !r->done && m.outcome == mergeline::came::failed && m.own()) r->placefailed = true;
            // A --merge-only's outcome ends its bracket: a list it wrote is
            // the list; one it declined or failed leaves the run's own,
            // never placed, for good.
            bool only = false;
            for (const std::string& who : m.by) only = only || who.find("--merge-only") != std::string::npos;
            if (only) {
                r->onlyopen = false;
                if (m.wrote())
                    r->onlyclosed = true;
                else if (!r->placed && !(r->done && r->listfirst()))
                    r->abandoned = true;
            }
            r->merges.push_back(m);
        }
    };
    std::string line;
    char buf[64 * 1024];
    for (;;) {
        size_t got;
        if (plat::err e = f.read(buf, sizeof buf, &got)) return e;
        for (size_t i = 0; i < got && !foreign; i++) {
            if (buf[i] != '\n') {
                if (line.size() < longest) line += buf[i];
                continue;
            }
            take(line);
            line.clear();
        }
        if (foreign) {
            *r = record{};
            return 0;
        }
        if (got < sizeof buf) break;
    }
    if (!line.empty()) take(line);
    if (foreign) *r = record{};
    return 0;
}


}  // namespace kov
