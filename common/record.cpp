#include "record.h"

#include <cstdio>
#include <cstring>

#include "names.h"

namespace kov {

namespace {

// A record's lines are read a piece at a time, so that one of any length
// is read in bounded memory; of a line, no more than this is kept, far
// more than any line the programs look at.
constexpr size_t longest = 4096;

}  // namespace

// The outcome, then who ran it, the nearest first.
std::string mergetext(const mergeline& m) {
    std::string l = "merge: ";
    switch (m.outcome) {
    case mergeline::came::none: l += m.text; break;
    case mergeline::came::wrote:
        l += "wrote ACTIONS.KOV (" + std::to_string(m.entries) + (m.entries == 1 ? " entry)" : " entries)");
        break;
    case mergeline::came::declined: l += "declined, ACTIONS.KOV kept"; break;
    case mergeline::came::failed: l += "failed, ACTIONS.KOV kept"; break;
    case mergeline::came::missing: l += "ACTION.KOV missing, ACTIONS.KOV kept"; break;
    }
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
    else if (base == "ACTION.KOV missing, ACTIONS.KOV kept")
        m.outcome = mergeline::came::missing;
    else if (sscanf(base.c_str(), "wrote ACTIONS.KOV (%d %15[a-z])", &n, tail) == 2 && n >= 0 &&
             base == "wrote ACTIONS.KOV (" + std::to_string(n) + (n == 1 ? " entry)" : " entries)")) {
        m.outcome = mergeline::came::wrote;
        m.entries = n;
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
std::string tailline(uint64_t n) { return line("tail", std::to_string(n) + " bytes after the last record, not read"); }
std::string dropped(const dropline& d) {
    return line("dropped", "record " + std::to_string(d.record) + ": shorttext " + d.shorttext + ", longtext " +
                               d.longtext);
}
std::string lost(const lostline& l) {
    if (l.cut) return line("cut", l.where + ", to " + std::to_string(l.n) + " characters");
    return line("left out", "the last " + std::to_string(l.n) + " lines of " + l.where + ", no whole record");
}

}  // namespace

std::string recordtext(const record& r) {
    std::string t = std::string(recordhead) + "\r\n";
    t += line("program", r.program) + line("date", r.date) + fromline(r) + toline(r);
    for (const std::string& f : r.forced) t += line("forced", f);
    if (!r.layout.empty()) t += line("layout", r.layout);
    t += line("read", std::to_string(r.read) + " records");
    if (r.tail) t += tailline(r.tail);
    t += line("written", std::to_string(r.written) + " records");
    for (const dropline& d : r.drops) t += dropped(d);
    for (const lostline& l : r.lost) t += lost(l);
    for (const mergeline& m : r.merges) t += mergetext(m);
    t += line("state", "begun");
    if (r.done) t += doneline();
    return t;
}

std::string doneline() { return line("state", "done"); }

bool record::wrote() const {
    for (const mergeline& m : merges)
        if (m.wrote()) return true;
    return false;
}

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
        if (const char* v = value("state: ")) r->done = strcmp(v, "done") == 0;
        if (const char* v = value("merge: ")) r->merges.push_back(mergevalues(v));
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
