// kovgen: lays out a sample KOV installation from a readable description,
// and shows the texts of a converted 2048-byte user record.
//
//   kovgen make DESCRIPTION DIR   writes the files the description names
//   kovgen show USERS.KOV N       prints the texts of record N
//   kovgen many v10x USERS ACTIONS DIR   a large 1.0x installation: USERS
//                                 users and ACTIONS records in each list
//   kovgen many v180wb USERS DIR  a large 1.80wb installation
//
// A description is a text file of blocks; blank lines and lines starting
// with # are skipped, leading blanks are ignored:
//
//   list NAME            a text list: every line up to "end" is one line of
//   ...                  the file, written with CR LF
//   end
//   users NAME SIZE      a file of SIZE-byte records, one per "record" block
//   record
//     FIELD TEXT         a 1.0x field: shorttext, longtext, linetext,
//                        label G, line G K   (SIZE 787)
//     at OFFSET TEXT     TEXT at a byte offset          (any SIZE)
//     pattern SEED       every byte from a simple pattern (any SIZE)
//   end
//   end
// In TEXT, \xHH stands for the byte HH.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& why) {
    std::cerr << "kovgen: " << why << "\n";
    std::exit(2);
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

// Where the texts of a 1.0x record lie: the one place that knows.
enum class f787 { shorttext, longtext, linetext, label, line };

void put787(std::string& rec, f787 f, const std::string& text, int g = 0, int k = 0) {
    switch (f) {
    case f787::shorttext: return place(rec, 0, text, 15);
    case f787::longtext: return place(rec, 15, text, 40);
    case f787::linetext: return place(rec, 57, text, 70);
    case f787::label: return place(rec, 127 + 165 * g, text, 15);
    case f787::line: return place(rec, 142 + 165 * g + 50 * k, text, 50);
    }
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
    if (name == "shorttext") return put787(rec, f787::shorttext, unescape(rest));
    if (name == "longtext") return put787(rec, f787::longtext, unescape(rest));
    if (name == "linetext") return put787(rec, f787::linetext, unescape(rest));
    if (name == "label") {
        in >> g;
        std::getline(in, t);
        return put787(rec, f787::label, unescape(strip(t)), g);
    }
    if (name == "line") {
        in >> g >> k;
        std::getline(in, t);
        return put787(rec, f787::line, unescape(strip(t)), g, k);
    }
    die("unknown field: " + name);
}

void write(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    if (!f) die("cannot write " + name);
}

int make(const char* desc, const std::string& dir) {
    std::ifstream in(desc);
    if (!in) die(std::string("cannot read ") + desc);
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

int many(int argc, char** argv) {
    std::string kind = argv[2];
    long users = std::atol(argv[3]);
    std::string dir = argv[argc - 1];
    std::string file;
    if (kind == "v10x" && argc == 6) {
        long actions = std::atol(argv[4]);
        std::string list;
        for (long i = 0; i < actions; i++)
            list += "act" + std::to_string(i % 100000) + "\r\nYou do thing " + std::to_string(i) +
                    ".\r\n$n does thing " + std::to_string(i) + " to you.\r\n$n does thing " +
                    std::to_string(i) + ".\r\n";
        write(dir, "ACTION.KOV", list);
        write(dir, "TALKTYPE.KOV", list);
        for (long i = 0; i < users; i++) {
            std::string rec(787, '\0');
            std::string n = "user" + std::to_string(i);
            put787(rec, f787::shorttext, n);
            put787(rec, f787::longtext, "The Long Name of " + n);
            put787(rec, f787::linetext, "A line of text for " + n + "   ");
            for (int g = 0; g < 4; g++) {
                put787(rec, f787::label, "Label " + std::to_string(g), g);
                for (int k = 0; k < 3; k++)
                    put787(rec, f787::line, "Group line " + std::to_string(k) + " of " + n, g, k);
            }
            file += rec;
        }
    } else if (kind == "v180wb" && argc == 5) {
        for (long i = 0; i < users; i++) {
            std::string rec(1024, '\0');
            pattern(rec, (size_t)i);
            file += rec;
        }
    } else {
        die("usage: kovgen many v10x USERS ACTIONS DIR | kovgen many v180wb USERS DIR");
    }
    write(dir, "USERS.KOV", file);
    return 0;
}

std::string text(const std::string& rec, size_t off, size_t width) {
    std::string t = rec.substr(off, width);
    return t.substr(0, t.find('\0'));
}

int show(const char* name, int n) {
    std::ifstream in(name, std::ios::binary);
    if (!in) die(std::string("cannot read ") + name);
    std::string rec(2048, '\0');
    in.seekg((std::streamoff)n * 2048);
    if (!in.read(rec.data(), 2048)) die("no record " + std::to_string(n));
    std::printf("record %d of %s\n", n, name);
    std::printf("  longtext   [%s]\n", text(rec, 0, 41).c_str());
    std::printf("  shorttext  [%s]\n", text(rec, 41, 16).c_str());
    std::printf("  linetext   [%s]\n", text(rec, 72, 63).c_str());
    for (int g = 0; g < 4; g++) {
        size_t at = 135 + 196 * g;
        std::printf("  group %d    [%s]\n", g, text(rec, at, 11).c_str());
        for (int k = 0; k < 3; k++)
            std::printf("    line %d   [%s]\n", k, text(rec, at + 11 + 61 * k, 61).c_str());
    }
    std::printf("  mark       [%c]\n", rec[925]);
    unsigned char* d = reinterpret_cast<unsigned char*>(rec.data()) + 917;
    std::printf("  convdate   %04d-%02d-%02d\n", d[0] | d[1] << 8, d[3], d[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return make(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "show") == 0) return show(argv[2], std::atoi(argv[3]));
    if (argc >= 5 && std::strcmp(argv[1], "many") == 0) return many(argc, argv);
    std::cerr << "usage: kovgen make DESCRIPTION DIR | kovgen show USERS.KOV N | kovgen many ...\n";
    return 2;
}
