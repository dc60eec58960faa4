// kovgen: lays out sample KOV installations for the demo, the tests and the
// benchmark, and reads back a converted user record. Its commands and its
// description language are told in `kovgen --help` (helptext below), the
// one place an operator reads them: keep it in step with the code.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const usagetext =
    "Usage: kovgen make DESCRIPTION DIR\n"
    "       kovgen show USERS.KOV N\n"
    "       kovgen many v10x USERS ACTIONS DIR [--odd SEED [--share PERCENT]]\n"
    "       kovgen many v180wb USERS DIR [--odd SEED [--share PERCENT]]\n";

const char* const helptext =
    "Lays out sample KOV installations for the demo, the tests and the\n"
    "benchmark, and reads back a converted user file.\n"
    "\n"
    "  make DESCRIPTION DIR   write into DIR the files that DESCRIPTION describes\n"
    "                         (below); files of those names are replaced\n"
    "  show USERS.KOV N       print the texts, the mark and the conversion date of\n"
    "                         record N (from 0) of a 2048-byte user file\n"
    "  many v10x USERS ACTIONS DIR\n"
    "                         a version 1.0x installation in DIR: USERS.KOV of\n"
    "                         USERS users, ACTION.KOV and TALKTYPE.KOV of ACTIONS\n"
    "                         records each\n"
    "  many v180wb USERS DIR  a version 1.80wb installation in DIR: USERS.KOV of\n"
    "                         USERS users, each with its texts where 1.82 reads\n"
    "                         them and a pattern of bytes between them\n"
    "  -h, --help             show this help and exit\n"
    "A DIR that is not there is made, with the directories above it.\n"
    "\n"
    "Options of many (anywhere after many; -- ends them):\n"
    "  --odd SEED             mix in the odd records an operator meets, drawn\n"
    "                         from SEED (0 to 18446744073709551615); one seed\n"
    "                         gives the same files, byte for byte, every time\n"
    "  --share PERCENT        how many records are odd, 0 to 100 (default 25)\n"
    "Without --odd, or with --share 0, every record is uniform. A record's\n"
    "bytes depend on the seed and its number only, so a smaller installation's\n"
    "users are the first of a larger one's.\n"
    "\n"
    "Each odd record is of one kind, drawn from the seed:\n"
    "  1.0x users    dropped by kovlift: shorttext or longtext empty, blanks\n"
    "                only, or starting with a zero byte (the old text after it),\n"
    "                now and then with non-printable bytes in the other text;\n"
    "                cut by kovlift: a linetext of 63 to 70 characters, a\n"
    "                group's label of 11 to 15;\n"
    "                control bytes (1 to 31, 127) or bytes of 128 and above in\n"
    "                the texts; every text padded with blanks to the width of\n"
    "                its field; every text filling its field\n"
    "  1.80wb users  the texts where version 1.82 reads them (longtext at 0,\n"
    "                41 bytes; shorttext at 41, 16; linetext at 72, 63; the\n"
    "                groups' labels and lines), padded with zero bytes, or with\n"
    "                blanks; filling their slots; with control bytes or bytes\n"
    "                of 128 and above; each ended by one zero byte over the\n"
    "                pattern; a record of zero bytes only\n"
    "  lists         a head line of 10 to 40 characters, a text line of 255 to\n"
    "                600 (both longer than kovlift keeps); with the same\n"
    "                share, a list whose last record lacks one to three lines\n"
    "\n"
    "A description is a text file of blocks. Each line is read without its\n"
    "line end (LF or CR LF) and its leading blanks; empty lines and lines that\n"
    "then start with # are skipped.\n"
    "\n"
    "  list NAME              the text list NAME: every line up to \"end\" is one\n"
    "    LINE                 line of the file, written with CR LF\n"
    "    ...\n"
    "  end\n"
    "  users NAME SIZE        the user file NAME of SIZE-byte records, one for\n"
    "    record               each record block; a record starts as SIZE zero\n"
    "      ...                bytes, and its lines write over it in turn\n"
    "    end\n"
    "    ...\n"
    "  end\n"
    "\n"
    "In a record:\n"
    "  at OFFSET TEXT         TEXT at byte OFFSET (any SIZE)\n"
    "  pattern SEED           every byte from a simple pattern of the number SEED\n"
    "                         (any SIZE; it writes every byte, so put it first)\n"
    "  shorttext TEXT         the fields of a version 1.0x record (SIZE 787), at\n"
    "  longtext TEXT          most as wide as the field: shorttext 15 bytes,\n"
    "  linetext TEXT          longtext 40, linetext 70, the label of group G\n"
    "  label G TEXT           (0 to 3) 15, its line K (0 to 2) 50. A text ends\n"
    "  line G K TEXT          at its first zero byte or fills its field.\n"
    "\n"
    "TEXT is the rest of the line, trailing blanks included; of the blanks\n"
    "before it one is skipped, after G or K all. In TEXT and in a list's lines,\n"
    "\\xHH (two hex digits) stands for the byte HH: \\x00 ends a text early,\n"
    "\\x20 starts a list line with a blank, \\x23 with #.\n"
    "A text too wide for its field or the record is an error.\n"
    "\n"
    "Example: one action and two version 1.0x users, the second of which kovlift\n"
    "drops for want of a longtext; then what a run would do with them:\n"
    "\n"
    "  list ACTION.KOV\n"
    "    wave\n"
    "    You wave.\n"
    "    $n waves at you.\n"
    "    $n waves.\n"
    "  end\n"
    "  users USERS.KOV 787\n"
    "    record\n"
    "      shorttext Wendle\n"
    "      longtext Wendle the Wanderer\n"
    "      label 0 Home\n"
    "      line 0 0 A cabin by the river\n"
    "    end\n"
    "    record\n"
    "      shorttext Ghost\n"
    "    end\n"
    "  end\n"
    "\n"
    "  kovgen make example.txt DIR && kovlift --check DIR\n"
    "\n"
    "The demo's samples, demo/v10x.txt and demo/v180wb.txt, use all of it.\n"
    "\n"
    "Exit status: 0 done, 1 a description or a file that failed, 2 a usage\n"
    "error.\n";

// The work itself failed: a bad description, a file not written.
[[noreturn]] void die(const std::string& why) {
    std::cerr << "kovgen: " << why << "\n";
    std::exit(1);
}

// The system's words for why the call just made failed.
std::string reason() { return std::strerror(errno); }

// The command line means nothing: what was wrong, and where to look.
[[noreturn]] void usage(const std::string& why) {
    std::cerr << "kovgen: " << why << "\n" << usagetext << "Try 'kovgen --help' for more information.\n";
    std::exit(2);
}

int help() {
    std::cout << usagetext << "\n" << helptext << std::flush;
    if (!std::cout) die("cannot write the help: " + reason());
    return 0;
}

// A whole decimal number and nothing else: "10x" is a slip of the finger,
// not 10.
template <class T>
std::optional<T> number(std::string_view s) {
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            r += (char)std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16);
            i += 3;
        } else {
            r += s[i];
        }
    }
    return r;
}

std::string strip(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a);
}

// word and the rest of the line after it
std::pair<std::string, std::string> split(const std::string& s) {
    size_t sp = s.find(' ');
    if (sp == std::string::npos) return {s, ""};
    return {s.substr(0, sp), s.substr(sp + 1)};
}

void place(std::string& rec, size_t off, const std::string& text, size_t width) {
    if (text.size() > width) die("text too wide at offset " + std::to_string(off) + ": " + text);
    if (off + text.size() > rec.size()) die("text beyond the record: " + text);
    rec.replace(off, text.size(), text);
}

// The texts of a user record; where they lie depends on the version.
enum class field { shorttext, longtext, linetext, label, line };

// Where the texts of a 1.0x record lie: the one place that knows. Given a
// pad byte, the text is made as wide as its field: cut, or padded with it.
void put787(std::string& rec, field f, std::string text, int g = 0, int k = 0,
            std::optional<char> pad = std::nullopt) {
    auto put = [&](size_t off, size_t width) {
        if (pad) text.resize(width, *pad);
        place(rec, off, text, width);
    };
    switch (f) {
    case field::shorttext: return put(0, 15);
    case field::longtext: return put(15, 40);
    case field::linetext: return put(57, 70);
    case field::label: return put(127 + 165 * g, 15);
    case field::line: return put(142 + 165 * g + 50 * k, 50);
    }
}

// Where version 1.82 reads the texts, and so where a 1.80wb record has
// them, since kovhop carries its bytes over: the one place that knows, for
// show and for many.
struct slot {
    size_t off, width;
};

slot at182(field f, int g = 0, int k = 0) {
    switch (f) {
    case field::longtext: return {0, 41};
    case field::shorttext: return {41, 16};
    case field::linetext: return {72, 63};
    case field::label: return {135 + 196 * (size_t)g, 11};
    case field::line: return {146 + 196 * (size_t)g + 61 * (size_t)k, 61};
    }
    return {0, 0};
}

void put182(std::string& rec, field f, std::string text, int g = 0, int k = 0,
            std::optional<char> pad = std::nullopt) {
    slot s = at182(f, g, k);
    if (pad) text.resize(s.width, *pad);
    place(rec, s.off, text, s.width);
}

// Every byte from a simple pattern, different for each seed.
void pattern(std::string& rec, size_t seed) {
    for (size_t b = 0; b < rec.size(); b++) rec[b] = (char)((b * 31 + seed * 17) & 0xff);
}

void field787(std::string& rec, const std::string& line) {
    auto [name, rest] = split(line);
    std::istringstream in(rest);
    int g = 0, k = 0;
    std::string t;
    if (name == "shorttext") return put787(rec, field::shorttext, unescape(rest));
    if (name == "longtext") return put787(rec, field::longtext, unescape(rest));
    if (name == "linetext") return put787(rec, field::linetext, unescape(rest));
    if (name == "label") {
        in >> g;
        std::getline(in, t);
        return put787(rec, field::label, unescape(strip(t)), g);
    }
    if (name == "line") {
        in >> g >> k;
        std::getline(in, t);
        return put787(rec, field::line, unescape(strip(t)), g, k);
    }
    die("unknown field: " + name);
}

// DIR is made where it is missing, with its parents, as mkdir -p makes
// it, so that one command lays out a sample anywhere.
void makedir(const std::string& dir) {
    std::error_code e;
    if (std::filesystem::is_directory(dir, e)) return;
    std::filesystem::create_directories(dir, e);
    if (e) die("cannot make the directory " + dir + ": " + e.message());
}

void write(const std::string& dir, const std::string& name, const std::string& bytes) {
    makedir(dir);
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot write " + path + ": " + reason());
    // The first error is the one to tell: a failed write, else the close
    // that flushes the rest.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int error = errno;
    if (std::fclose(f) != 0 && written) written = false, error = errno;
    if (!written) die("cannot write " + path + ": " + std::strerror(error));
}

int make(const char* desc, const std::string& dir) {
    std::ifstream in(desc);
    if (!in) die(std::string("cannot read ") + desc + ": " + reason());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        l = strip(l);
        if (l.empty() || l[0] == '#') continue;
        lines.push_back(l);
    }
    for (size_t i = 0; i < lines.size(); i++) {
        auto [kind, rest] = split(lines[i]);
        if (kind == "list") {
            std::string text;
            for (i++; i < lines.size() && lines[i] != "end"; i++) text += unescape(lines[i]) + "\r\n";
            write(dir, rest, text);
        } else if (kind == "users") {
            auto [name, sz] = split(rest);
            size_t size = std::strtoul(sz.c_str(), nullptr, 10);
            if (size == 0) die("users needs a record size");
            std::string file;
            for (i++; i < lines.size() && lines[i] != "end"; i++) {
                if (lines[i] != "record") die("expected record: " + lines[i]);
                std::string rec(size, '\0');
                for (i++; i < lines.size() && lines[i] != "end"; i++) {
                    auto [w, arg] = split(lines[i]);
                    if (w == "at") {
                        auto [off, text] = split(arg);
                        place(rec, std::strtoul(off.c_str(), nullptr, 10), unescape(text), size);
                    } else if (w == "pattern") {
                        pattern(rec, std::strtoul(arg.c_str(), nullptr, 10));
                    } else if (size == 787) {
                        field787(rec, lines[i]);
                    } else {
                        die("unknown line in record: " + lines[i]);
                    }
                }
                file += rec;
            }
            write(dir, name, file);
        } else {
            die("unknown block: " + lines[i]);
        }
    }
    return 0;
}

// splitmix64: a few lines, and the same numbers from a seed with every
// compiler and library, which the standard distributions do not promise.
uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

struct rng {
    uint64_t s;
    uint64_t next() { return mix(s += 0x9e3779b97f4a7c15u); }
    size_t below(size_t n) { return (size_t)(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

// Each file and each list's end draws from a stream of its own, so that
// what is odd in one says nothing of another.
enum class stream : uint64_t { users = 1, action, talktype, action_end, talktype_end };

struct odd {
    uint64_t seed;
    unsigned share;
    // Each record draws from a generator of its own, so that its bytes
    // depend on the seed and its number, not on the records before it.
    rng at(stream s, uint64_t n) const { return rng{mix(mix(seed ^ mix((uint64_t)s)) + n)}; }
};

// A text of exactly n characters that begins with s and ends in no blank:
// kovlift trims trailing blanks before it measures a text.
std::string stretched(std::string s, size_t n) {
    static const char fill[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    while (s.size() < n) s += fill[s.size() % (sizeof fill - 1)];
    s.resize(n);
    if (!s.empty() && s.back() == ' ') s.back() = '.';
    return s;
}

// s with one to three of its inner characters made control bytes or bytes
// of 128 and above; the ends stay, so that trimming takes none of them.
std::string sprinkled(std::string s, rng& r, bool high) {
    if (s.size() < 3) return s;
    for (size_t n = 1 + r.below(3); n > 0; n--) {
        unsigned b = high ? 128 + (unsigned)r.below(128) : 1 + (unsigned)r.below(32);
        s[1 + r.below(s.size() - 2)] = (char)(b == 32 ? 127 : b);
    }
    return s;
}

// The texts of uniform user i, each handed to put(field, text, g, k).
template <class F>
void texts(long i, F put) {
    std::string n = "user" + std::to_string(i);
    put(field::shorttext, n, 0, 0);
    put(field::longtext, "The Long Name of " + n, 0, 0);
    put(field::linetext, "A line of text for " + n + "   ", 0, 0);
    for (int g = 0; g < 4; g++) {
        put(field::label, "Label " + std::to_string(g), g, 0);
        for (int k = 0; k < 3; k++) put(field::line, "Group line " + std::to_string(k) + " of " + n, g, k);
    }
}

std::string user787(long i) {
    std::string rec(787, '\0');
    texts(i, [&](field f, const std::string& t, int g, int k) { put787(rec, f, t, g, k); });
    return rec;
}

// A 1.80wb user as an operator's file holds one: its texts where 1.82 reads
// them (kovhop carries each byte to its own offset), each ending at a zero
// byte, and between and after them bytes of a pattern, as a record's
// numbers and flags fill them.
std::string user180(long i) {
    std::string rec(1024, '\0');
    pattern(rec, (size_t)i);
    texts(i, [&](field f, const std::string& t, int g, int k) { put182(rec, f, t, g, k, '\0'); });
    return rec;
}

// Makes uniform user i of a 1.0x file one that an operator meets in an old
// one: dropped, cut, non-printable, padded or full.
void odd787(std::string& rec, long i, rng& r) {
    std::string n = "user" + std::to_string(i);
    enum { noshort, nolong, blankshort, blanklong, zeroshort, zerolong, longline, longlabel,
           control, high, padded, full, kinds };
    int kind = (int)r.below(kinds);
    auto blanks = [&](field f) {
        if (r.chance(50))
            put787(rec, f, "", 0, 0, ' ');
        else
            put787(rec, f, std::string(1 + r.below(8), ' '), 0, 0, '\0');
    };
    // What the check shows of a dropped record is escaped: give it some.
    auto other = [&](field f, const std::string& t) {
        if (r.chance(33)) put787(rec, f, sprinkled(t, r, r.chance(50)));
    };
    switch (kind) {
    case noshort:
    case nolong:
        put787(rec, kind == noshort ? field::shorttext : field::longtext, "", 0, 0, '\0');
        break;
    case blankshort:
    case blanklong:
        blanks(kind == blankshort ? field::shorttext : field::longtext);
        break;
    case zeroshort:
    case zerolong:
        put787(rec, kind == zeroshort ? field::shorttext : field::longtext, std::string(1, '\0'));
        break;
    case longline:
        put787(rec, field::linetext, stretched("A line of text for " + n + " ", 63 + r.below(8)));
        break;
    case longlabel: {
        int g = (int)r.below(4);
        put787(rec, field::label, stretched("Label " + std::to_string(g) + " of " + n, 11 + r.below(5)), g);
        break;
    }
    case control:
    case high:
        texts(i, [&](field f, const std::string& t, int g, int k) {
            if (r.chance(50)) put787(rec, f, sprinkled(t, r, kind == high), g, k);
        });
        break;
    case padded:
        texts(i, [&](field f, const std::string& t, int g, int k) { put787(rec, f, t, g, k, ' '); });
        break;
    case full:
        texts(i, [&](field f, const std::string& t, int g, int k) { put787(rec, f, stretched(t, 100), g, k, ' '); });
        break;
    }
    if (kind == noshort || kind == blankshort || kind == zeroshort) other(field::longtext, "The Long Name of " + n);
    if (kind == nolong || kind == blanklong || kind == zerolong) other(field::shorttext, n);
}

// Makes patterned user i of a 1.80wb file one with texts, tidy or odd.
void odd180(std::string& rec, long i, rng& r) {
    enum { zeros, blanks, full, control, high, over, empty, kinds };
    int kind = (int)r.below(kinds);
    if (kind != over) rec.assign(rec.size(), '\0');
    if (kind == empty) return;
    texts(i, [&](field f, const std::string& t, int g, int k) {
        switch (kind) {
        case zeros: return put182(rec, f, t, g, k, '\0');
        case blanks: return put182(rec, f, t, g, k, ' ');
        case full: return put182(rec, f, stretched(t, 100), g, k, ' ');
        case control:
        case high: return put182(rec, f, sprinkled(t, r, kind == high), g, k, '\0');
        default: return put182(rec, f, t + '\0', g, k);
        }
    });
}

// A list of count four-line records; the same for both lists unless odd.
std::string actions(long count, const odd* o, stream s, stream end) {
    size_t cutlast = 0;
    if (o) {
        rng r = o->at(end, 0);
        if (count > 0 && r.chance(o->share)) cutlast = 1 + r.below(3);
    }
    std::string list;
    for (long i = 0; i < count; i++) {
        std::string line[4] = {"act" + std::to_string(i % 100000), "You do thing " + std::to_string(i) + ".",
                               "$n does thing " + std::to_string(i) + " to you.",
                               "$n does thing " + std::to_string(i) + "."};
        if (o) {
            rng r = o->at(s, (uint64_t)i);
            if (r.chance(o->share)) {
                if (r.chance(50)) {
                    line[0] = stretched(line[0] + " ", 10 + r.below(31));
                } else {
                    size_t k = 1 + r.below(3);
                    line[k] = stretched(line[k] + " ", 255 + r.below(346));
                }
            }
        }
        size_t n = i == count - 1 ? 4 - cutlast : 4;
        for (size_t k = 0; k < n; k++) list += line[k] + "\r\n";
    }
    return list;
}

int many(int argc, char** argv) {
    std::vector<std::string> args;
    std::optional<odd> o;
    std::optional<unsigned> share;
    bool options = true;
    for (int a = 2; a < argc; a++) {
        std::string s = argv[a];
        if (!options || s.size() < 2 || s[0] != '-') {
            args.push_back(s);
            continue;
        }
        if (s == "--") {
            options = false;
            continue;
        }
        if (s == "-h" || s == "--help") std::exit(help());
        size_t eq = s.find('=');
        std::string name = s.substr(0, eq);
        if (name != "--odd" && name != "--share") usage("unknown option '" + s + "'");
        std::string value;
        if (eq != std::string::npos)
            value = s.substr(eq + 1);
        else if (a + 1 < argc)
            value = argv[++a];
        else
            usage(name + " needs a value");
        if (name == "--odd") {
            auto seed = number<uint64_t>(value);
            if (!seed) usage("--odd needs a seed from 0 to 18446744073709551615, not '" + value + "'");
            o = odd{*seed, 25};
        } else {
            share = number<unsigned>(value);
            if (!share || *share > 100) usage("--share needs a percentage from 0 to 100, not '" + value + "'");
        }
    }
    if (share && !o) usage("--share needs --odd");
    if (o && share) o->share = *share;
    const odd* odds = o ? &*o : nullptr;

    std::string kind = args.empty() ? "" : args[0];
    size_t want = kind == "v10x" ? 4 : kind == "v180wb" ? 3 : 0;
    if (!want) usage(args.empty() ? "many needs v10x or v180wb" : "many makes v10x or v180wb, not '" + kind + "'");
    if (args.size() != want)
        usage(kind == "v10x" ? "many v10x needs USERS ACTIONS DIR" : "many v180wb needs USERS DIR");
    auto count = [&](const std::string& s, const char* what) {
        auto n = number<long>(s);
        if (!n || *n < 0) usage(std::string(what) + " must be a number of 0 or more, not '" + s + "'");
        return *n;
    };
    long users = count(args[1], "USERS");
    std::string dir = args.back();
    std::string file;
    if (kind == "v10x") {
        long records = count(args[2], "ACTIONS");
        write(dir, "ACTION.KOV", actions(records, odds, stream::action, stream::action_end));
        write(dir, "TALKTYPE.KOV", actions(records, odds, stream::talktype, stream::talktype_end));
        for (long i = 0; i < users; i++) {
            std::string rec = user787(i);
            if (odds) {
                rng r = odds->at(stream::users, (uint64_t)i);
                if (r.chance(odds->share)) odd787(rec, i, r);
            }
            file += rec;
        }
    } else {
        for (long i = 0; i < users; i++) {
            std::string rec = user180(i);
            if (odds) {
                rng r = odds->at(stream::users, (uint64_t)i);
                if (r.chance(odds->share)) odd180(rec, i, r);
            }
            file += rec;
        }
    }
    write(dir, "USERS.KOV", file);
    return 0;
}

std::string text(const std::string& rec, slot s) {
    std::string t = rec.substr(s.off, s.width);
    return t.substr(0, t.find('\0'));
}

int show(const char* name, int n) {
    std::ifstream in(name, std::ios::binary);
    if (!in) die(std::string("cannot read ") + name + ": " + reason());
    std::error_code e;
    uintmax_t size = std::filesystem::file_size(name, e);
    if (!e && size / 2048 <= (uintmax_t)n)
        die(std::string(name) + " holds no record " + std::to_string(n) + ": it has " + std::to_string(size / 2048) +
            " records of 2048 bytes");
    std::string rec(2048, '\0');
    in.seekg((std::streamoff)n * 2048);
    if (!in.read(rec.data(), 2048))
        die("cannot read record " + std::to_string(n) + " of " + name + ": " + reason());
    std::printf("record %d of %s\n", n, name);
    std::printf("  longtext   [%s]\n", text(rec, at182(field::longtext)).c_str());
    std::printf("  shorttext  [%s]\n", text(rec, at182(field::shorttext)).c_str());
    std::printf("  linetext   [%s]\n", text(rec, at182(field::linetext)).c_str());
    for (int g = 0; g < 4; g++) {
        std::printf("  group %d    [%s]\n", g, text(rec, at182(field::label, g)).c_str());
        for (int k = 0; k < 3; k++)
            std::printf("    line %d   [%s]\n", k, text(rec, at182(field::line, g, k)).c_str());
    }
    std::printf("  mark       [%c]\n", rec[925]);
    unsigned char* d = reinterpret_cast<unsigned char*>(rec.data()) + 917;
    std::printf("  convdate   %04d-%02d-%02d\n", d[0] | d[1] << 8, d[3], d[2]);
    if (std::fflush(stdout) != 0) die(std::string("cannot write record ") + std::to_string(n) + ": " + reason());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage("no command");
    std::string cmd = argv[1];
    if (cmd == "-h" || cmd == "--help") return help();
    if (cmd == "make") {
        if (argc != 4) usage("make needs DESCRIPTION DIR");
        return make(argv[2], argv[3]);
    }
    if (cmd == "show") {
        if (argc != 4) usage("show needs USERS.KOV N");
        auto n = number<int>(argv[3]);
        if (!n || *n < 0) usage(std::string("show needs a record number of 0 or more, not '") + argv[3] + "'");
        return show(argv[2], *n);
    }
    if (cmd == "many") return many(argc, argv);
    usage("unknown command '" + cmd + "'");
}
