// The content rule: which old version a user file is, where its length
// does not say, from how its records read in each layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "judge.h"
#include "progs.h"
#include "records.h"
#include "seam.h"
#include "texts.h"

namespace {

using records::block;
using records::place;

enum class pad { zero, space, full };

// A text of n characters for record i, padded to width as asked.
std::string text(const std::string& stem, int i, size_t width, pad p) {
    std::string t = stem + " " + std::to_string(i);
    if (p == pad::full) t = std::string(width, 'W').replace(0, t.size(), t);
    if (p == pad::space) t.resize(width, ' ');
    return t;
}

std::string v10x(int i, pad p) {
    namespace v = records::v10x;
    std::string r = block(v::size);
    place(r, v::shorttext, text("user", i, v::shorttext_w, p));
    place(r, v::longtext, text("The Long Name of", i, v::longtext_w, p));
    place(r, v::linetext, text("a line", i, v::linetext_w, p));
    for (int g = 0; g < 4; g++) place(r, v::label(g), text("label", g, v::label_w, p));
    return r;
}

// As version 1.80wb is taken to keep its texts: where 1.82 reads them,
// each ending at a zero byte inside its slot; the bytes between them any.
std::string v180wb(int i, pad p) {
    std::mt19937 rnd((unsigned)i);
    std::string r(records::v180wb::size, '\0');
    for (char& c : r) c = (char)rnd();
    place(r, 0, text("The Long Name of", i, 40, p) + std::string(1, '\0'));
    place(r, 41, text("user", i, 15, p) + std::string(1, '\0'));
    return r;
}

// The examination's judgement of a file of these bytes.
kov::judgement judgementof(const std::string& bytes) {
    seam::memfs fs;
    fs.put("F", bytes);
    seam::use here(fs);
    plat::file f;
    EXPECT_EQ(f.openr("F"), 0);
    kov::judgement j;
    EXPECT_EQ(kov::judge(f, bytes.size(), &j), 0);
    return j;
}

// The record size of the version the file is taken for, 0 where none.
int judged(const std::string& bytes) {
    const kov::version* v = kov::oldversion(judgementof(bytes), bytes.size());
    return v ? v->size : 0;
}

TEST(Judge, TellsTheVersionWhereTheLengthDoesNot) {
    for (pad p : {pad::zero, pad::space, pad::full}) {
        SCOPED_TRACE("padding " + std::to_string((int)p));
        std::string lift, hop;
        for (int i = 0; i < 1024; i++) lift += v10x(i, p);  // 805,888 bytes: 1024 x 787 and 787 x 1024
        for (int i = 0; i < 787; i++) hop += v180wb(i, p);
        ASSERT_EQ(lift.size(), hop.size());
        EXPECT_EQ(judged(lift), 787);
        EXPECT_EQ(judged(hop), 1024);
        // A stray tail, and the length fits neither.
        EXPECT_EQ(judged(lift + std::string(100, 'z')), 787);
        EXPECT_EQ(judged(hop + std::string(100, 'z')), 1024);
        // Where only one size divides the length, the length says.
        EXPECT_EQ(judged(lift.substr(0, 3 * 787)), 787);
        EXPECT_EQ(judged(hop.substr(0, 3 * 1024)), 1024);
    }
    // Bytes that read as neither decide nothing: the run goes on as ever.
    std::mt19937 rnd(7);
    std::string noise(787 * 1024, '\0');
    for (char& c : noise) c = (char)rnd();
    EXPECT_EQ(judged(noise), 0);
    EXPECT_EQ(judged(std::string(787 * 1024, '\0')), 0);
    EXPECT_EQ(judged(""), 0);
}

// The rule on the figures of a sample, as each program reads them: rows
// from files met in the field and in the demo.
TEST(Judge, PlainOnTheFigures) {
    using kov::reads;
    struct figures {
        const char* name;
        kov::fit v10x, v180wb;
        reads lift, hop;  // what kovlift and kovhop read the file as
    };
    const figures rows[] = {
        {"the demo's 1.80wb file", {3, 1, 3}, {3, 2, 3}, reads::other, reads::mine},
        {"the demo's 1.80wb file padded to 3,148 bytes", {4, 1, 4}, {3, 2, 3}, reads::other, reads::mine},
        {"the demo's 1.0x file", {4, 3, 4}, {3, 0, 1}, reads::mine, reads::other},
        {"1,024 users of 1.0x, profiles of words", {64, 64, 64}, {64, 10, 40}, reads::mine, reads::other},
        {"787 users of 1.80wb, many blank or odd", {64, 2, 20}, {64, 7, 30}, reads::mixed, reads::mixed},
        {"1.80wb full of words: 45 % read as 1.0x", {64, 29, 64}, {64, 64, 64}, reads::other, reads::mine},
        {"1.80wb fuller still: 78 % read as 1.0x", {64, 50, 64}, {64, 64, 64}, reads::other, reads::mine},
        {"all 1.0x, three quarters 1.80wb: each leads by a quarter, so neither is plain", {64, 64, 64},
         {64, 48, 64}, reads::mixed, reads::mixed},
        {"all 1.0x, four fifths 1.80wb: the half share lets 1.80wb through", {64, 64, 64}, {64, 52, 64},
         reads::other, reads::mine},
        {"all 1.0x, one record under three quarters 1.80wb: 1.0x leads by a quarter", {64, 64, 64}, {64, 47, 64},
         reads::mine, reads::other},
        {"the other layout between an eighth and a quarter", {64, 64, 64}, {64, 12, 20}, reads::mine, reads::other},
        {"two 1.80wb slots, the second blank", {2, 0, 1}, {2, 1, 1}, reads::mixed, reads::mine},
        {"one 1.80wb record under kovlift: too few to refuse on", {1, 0, 1}, {1, 1, 1}, reads::mixed, reads::mine},
        {"two 1.0x records under kovhop: too few to refuse on", {2, 2, 2}, {1, 0, 1}, reads::mine, reads::mixed},
        {"half and half: the 1.80wb reading is the stronger", {64, 32, 64}, {64, 32, 64}, reads::other,
         reads::mine},
        {"under half each", {64, 31, 64}, {64, 31, 64}, reads::mixed, reads::mixed},
        {"under half, though a quarter ahead: not plain", {64, 31, 64}, {64, 0, 10}, reads::mixed, reads::mixed},
        {"half, and a quarter ahead by one record short", {64, 32, 64}, {64, 17, 64}, reads::mixed, reads::mixed},
        {"half, and a quarter ahead", {64, 32, 64}, {64, 16, 64}, reads::mine, reads::other},
        {"no text of either layout", {64, 0, 0}, {64, 0, 0}, reads::nothing, reads::nothing},
        {"no text of either layout, and bytes that are no text", {64, 0, 0, 64}, {64, 0, 0, 64}, reads::junk,
         reads::junk},
        {"shorter than a record", {0, 0, 0}, {0, 0, 0}, reads::nothing, reads::nothing},
    };
    for (const figures& f : rows) {
        SCOPED_TRACE(f.name);
        kov::judgement j;
        j.rows = {f.v10x, f.v180wb};
        EXPECT_EQ(kov::reading(j, kov::from10x), f.lift);
        EXPECT_EQ(kov::reading(j, kov::from180wb), f.hop);
    }
}

// Texts as DOS systems hold them: the code page's letters and ANSI colour
// sequences are text, control bytes are not.
TEST(Judge, TextsAsDosHoldsThem) {
    struct textcase {
        const char* name;
        std::string longtext;
        bool fits;
    };
    const textcase cases[] = {
        {"plain ASCII", "Kerrin of the Vale", true},
        {"the code page's letters", "J\x94rg M\x81ller \xae\xaf", true},
        {"a colour sequence", "\x1b[1;31mRed\x1b[0m Knight", true},
        {"a colour sequence without digits", "\x1b[mPlain", true},
        {"colour alone", "\x1b[1m\x1b[0m", false},
        {"a sequence not ended", "\x1b[1;31Red", false},
        {"ESC without a bracket", "\x1bRed", false},
        {"a control byte", "Tab\tbed", false},
        {"DEL", "Del\x7f", false},
        {"blanks", "    ", false},
    };
    for (const textcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string r(records::v180wb::size, '\0');
        place(r, records::v182::longtext, c.longtext);
        place(r, records::v182::shorttext, "kerrin");
        std::string file = r + r + r;
        kov::judgement j = judgementof(file);
        EXPECT_EQ(kov::sampled(j, kov::from180wb).fits, c.fits ? 3 : 0);
        EXPECT_EQ(kov::sampled(j, kov::from180wb).holds, 3);  // the shorttext is there all the same
    }
}

// A user file of version 1.82 reads as one by its halves, and a 1.80wb
// file of an even number of records does not.
TEST(Judge, Version182ByItsHalves) {
    auto halves = [](const std::string& bytes) { return kov::looks182(judgementof(bytes)); };
    std::string u182, hop;
    for (int i = 0; i < 10; i++) {
        std::string r = v180wb(i, pad::zero);
        u182 += r + std::string(1024, '\0');
        hop += r + v180wb(100 + i, pad::zero);
    }
    EXPECT_TRUE(halves(u182));
    EXPECT_FALSE(halves(hop));
}

}  // namespace

namespace {

std::string repeat(int n, const std::function<std::string(int)>& rec) {
    std::string s;
    for (int i = 0; i < n; i++) s += rec(i);
    return s;
}

}  // namespace

// Installations as operators have them, each run by both programs, alone
// and with --force: a program converts what reads as its own layout,
// refuses what reads as the other's or cannot be told, and the check
// foresees it. What a program converts keeps the old file as USERS.OLD.
TEST(Judge, Installations) {
    using records::v10x_real;
    using records::v180wb_real;
    const std::string converts = "", notlift = "USERS.KOV is not a version 1.0x user file",
                      nothop = "USERS.KOV is not a version 1.80wb user file",
                      already = "USERS.KOV is already in the version 1.82 layout";
    struct installation {
        const char* name;
        std::string users;
        std::string lift, hop;      // what each program says: converts, or the refusal
        bool liftforce, hopforce;   // --force converts it
    };
    auto lift = [](int i) { return v10x_real(i); };
    auto hop = [](int i) { return v180wb_real(i, false); };
    auto wordy = [](int i) { return v180wb_real(i, true); };
    // n slots of size bytes made by make, some deleted (all zero): every
    // kth, or for k = -5 the first three of every five, or where first is
    // given that one alone; cut to a whole number of cut-byte records.
    auto deleted = [](int n, int k, const std::function<std::string(int)>& make, size_t size, size_t cut,
                      int first = -1) {
        std::string u;
        for (int i = 0; i < n; i++) {
            bool gone = first >= 0 ? i == first : k > 0 ? i % k == k - 1 : i % -k < 3;
            u += gone ? std::string(size, '\0') : make(i);
        }
        return u.substr(0, u.size() / cut * cut);
    };
    // Five 1.80wb users with long plain names and profiles of words, three
    // of them without a short text: every window of 787 bytes reads as a
    // 1.0x record, plainly, on six records.
    auto five = [] {
        std::string u;
        for (int i = 0; i < 5; i++) {
            std::string r(1024, '\0');
            records::place(r, records::v182::longtext, "Wendle the Wanderer of the North " + std::to_string(i));
            if (i < 2) records::place(r, records::v182::shorttext, "wendle" + std::to_string(i));
            for (size_t at = 57; at < r.size(); at++) r[at] = "the long road home "[at % 19];
            u += r;
        }
        return u;
    };
    // What kovhop makes of the records.
    auto converted = [](const std::string& old) {
        std::string u;
        for (size_t at = 0; at < old.size(); at += 1024) u += records::hopped(old.substr(at, 1024));
        return u;
    };
    std::string slots = v180wb_real(0, false) + std::string(1024, '\0');
    // Mostly blank slots; every ninth a user, and a stray text now and
    // then where 1.0x would look: the samples read as neither plainly.
    std::string odd = repeat(787, [](int i) {
        if (i % 9 == 0) return v180wb_real(i, false);
        std::string r(1024, '\0');
        if (i % 31 == 5) r.replace(300, 60, std::string(60, 'w'));
        return r;
    });
    std::mt19937 rnd(4096);
    std::string noise(4096, '\0');
    for (char& ch : noise) ch = (char)rnd();
    const installation rows[] = {
        {"1.0x, names of every kind", repeat(40, lift), converts, nothop, true, true},
        {"1.80wb, names of every kind", repeat(40, hop), notlift, converts, true, true},
        {"1.80wb, profiles full of words", repeat(40, wordy), notlift, converts, true, true},
        {"1.0x of 1024 users: 805,888 bytes, both sizes fit", repeat(1024, lift), converts, nothop, true, true},
        {"1.80wb of 787 users, full of words: 805,888 bytes", repeat(787, wordy), notlift, converts, true, true},
        {"1.80wb, every third slot blank",
         repeat(30, [](int i) { return i % 3 == 2 ? std::string(1024, '\0') : v180wb_real(i, true); }), notlift,
         converts, true, true},
        // Against the length, content decides only on eight records or more
        // that hold something: on five, or three, the file cannot be told.
        {"1.0x cut to a multiple of 1024", repeat(6, lift).substr(0, 4096), notlift, nothop, true, true},
        {"1.80wb padded to a multiple of 787", repeat(3, hop) + std::string(4 * 787 - 3072, '\0'), notlift, nothop,
         true, true},
        {"1.0x of 14 users cut to a multiple of 1024", repeat(14, lift).substr(0, 10240), converts, nothop, true,
         true},
        {"1.0x and a partial record", repeat(10, lift) + std::string(500, 'p'), converts, nothop, true, true},
        // The sample spans the file: one of its first records alone would
        // read as nothing, and kovhop would convert.
        {"1.0x, its first hundred slots blank",
         repeat(400, [&](int i) { return i < 100 ? std::string(787, '\0') : v10x_real(i); }), converts, nothop, true,
         true},
        // A blank slot says nothing: the one user decides, and the halves
        // of one 2048-byte record are too few to call it converted.
        {"two 1.80wb slots, the second blank", slots, notlift, converts, true, true},
        {"787 slots of 1.80wb, most of them blank: the users decide", odd, notlift, converts, true, true},
        // Records few enough that both layouts fit each: the content takes
        // a file from its length only on three records or more.
        {"two 1.0x records, a multiple of 787 only", repeat(2, lift), converts, nothop, true, true},
        {"two 1.0x records that read as 1.80wb ones too",
         repeat(2, [](int i) { return records::user("Wendle" + std::to_string(i), "Wendle the Wanderer of the North"); }),
         converts, nothop, true, true},
        {"one 1.80wb record", repeat(1, hop), notlift, converts, true, true},
        {"three 1.80wb records", repeat(3, hop), notlift, converts, true, true},
        // A file the sample finds no user in goes by its length.
        {"three blank 1024-byte slots", std::string(3 * 1024, '\0'), notlift, converts, true, true},
        {"three blank 787-byte slots", std::string(3 * 787, ' '), converts, nothop, true, true},
        {"1.80wb, a few users among a thousand blank slots",
         repeat(1000, [&](int i) { return i % 2 == 1 && i < 14 ? v180wb_real(i, false) : std::string(1024, '\0'); }),
         notlift, converts, true, true},
        {"random bytes", noise, notlift, nothop, true, true},
        // Boards with deleted slots, cut to the other record size as an
        // interrupted copy leaves them: the users decide, not the length.
        {"1.0x, a third of 600 slots deleted, cut to a multiple of 1024", deleted(600, 3, lift, 787, 1024), converts,
         nothop, true, true},
        {"1.0x, half of 600 slots deleted, cut to a multiple of 1024", deleted(600, 2, lift, 787, 1024), converts,
         nothop, true, true},
        {"1.0x, three fifths of 600 slots deleted, cut to a multiple of 1024", deleted(600, -5, lift, 787, 1024),
         converts, nothop, true, true},
        {"1.80wb, a third of 600 slots deleted, cut to a multiple of 787", deleted(600, 3, wordy, 1024, 787), notlift,
         converts, true, true},
        {"1.80wb, half of 600 slots deleted, cut to a multiple of 787", deleted(600, 2, wordy, 1024, 787), notlift,
         converts, true, true},
        {"1.80wb, three fifths of 600 slots deleted, cut to a multiple of 787", deleted(600, -5, wordy, 1024, 787),
         notlift, converts, true, true},
        // Small 1.80wb boards with a slot or a few blank: no version 1.82
        // file, for their second halves hold users.
        {"1.80wb, 8 slots, slot 1 blank", deleted(8, 8, hop, 1024, 1024, 1), notlift, converts, true, true},
        {"1.80wb, 16 slots, every fifth blank", deleted(16, 5, hop, 1024, 1024), notlift, converts, true, true},
        {"1.80wb, 32 slots, every fourth blank", deleted(32, 4, wordy, 1024, 1024), notlift, converts, true, true},
        // Against the length on five records, three without a short text:
        // too few to set it aside.
        {"1.80wb, five records, three without a short text", five(), notlift, nothop, true, true},
        {"one 1.0x record padded to 1024 bytes", lift(0) + std::string(1024 - 787, '\0'), notlift, nothop, true,
         true},
        {"converted by kovhop, its record and USERS.OLD gone", converted(repeat(5, hop)), already, already, false,
         false},
        // The format's limit at the size the content gives: kovhop's.
        {"1.80wb of 30,000 users", repeat(30000, hop), notlift, converts, false, true},
    };
    for (const installation& row : rows) {
        for (const prog& p : progs()) {
            const std::string& want = p.size == 787 ? row.lift : row.hop;
            SCOPED_TRACE(std::string(p.name) + ": " + row.name);
            inst a, b, c;
            for (const inst* d : {&a, &b, &c}) d->put("USERS.KOV", row.users);
            args check = p.yes;
            check.push_back("--check");
            result checked = a.run(p.exe, check), ran = b.run(p.exe, p.yes);
            EXPECT_EQ(checked.status, ran.status) << checked.out;
            if (want.empty()) {
                EXPECT_EQ(ran.status, 0) << ran.out << ran.err << checked.out;
                EXPECT_EQ(b.get("USERS.OLD"), row.users);
            } else {
                EXPECT_EQ(ran.out, p.banner + texts::msg(want, p.bang)) << ran.err << checked.out;
                EXPECT_EQ(b.get("USERS.KOV"), row.users);
                EXPECT_THAT(checked.out, testing::HasSubstr("Verdict: the run would stop with \"" + want + p.bang));
            }
            args force = p.yes;
            force.push_back("--force");
            result forced = c.run(p.exe, force);
            bool converted = p.size == 787 ? row.liftforce : row.hopforce;
            EXPECT_EQ(forced.status, converted ? 0 : 1) << forced.out << forced.err;
            if (converted && !want.empty()) {
                // Forced, and saying so: on standard error, and in the record.
                EXPECT_THAT(forced.err, testing::HasSubstr("converted all the same, as --force asks"));
                EXPECT_THAT(c.get("UPGRADE.LOG"), testing::HasSubstr("\r\nforced: "));
            }
        }
    }
}

namespace {

// Deleted slots say nothing: where the evenly spread sample finds only
// them, it draws between them until it finds users.
TEST(Judge, DrawsPastDeletedSlots) {
    // 640 slots, every tenth deleted: exactly the 64 records drawn first.
    std::string u;
    for (int i = 0; i < 640; i++) u += i % 10 == 0 ? std::string(787, '\0') : v10x(i, pad::zero);
    kov::judgement all = judgementof(u);
    const kov::fit& f = kov::sampled(all, kov::from10x);
    EXPECT_EQ(f.tried, 64);
    EXPECT_EQ(f.fits, 64);
    EXPECT_EQ(f.empty, 64);
    // The first 64 of 128 records control bytes, the rest users: the
    // sample spans the file, and half of it is plain.
    std::string c;
    for (int i = 0; i < 128; i++) c += i < 64 ? std::string(787, '\x01') : v10x(i, pad::zero);
    kov::judgement j = judgementof(c);
    EXPECT_EQ(kov::sampled(j, kov::from10x).tried, 64);
    EXPECT_EQ(kov::sampled(j, kov::from10x).fits, 32);
    EXPECT_EQ(kov::reading(j, kov::from10x), kov::reads::mine);
}

// A colour sequence is text only when whole: one that a full 1.0x field
// cuts off, its "m" the first byte of the next field, is none.
TEST(Judge, ColourCutByTheEndOfAField) {
    std::string r = block(records::v10x::size);
    place(r, records::v10x::shorttext, "Kerrin\x1b[1;31;4");  // 15 bytes, the sequence not ended
    place(r, records::v10x::longtext, "mThe Red Knight");
    kov::judgement j = judgementof(r + r + r);
    EXPECT_EQ(kov::sampled(j, kov::from10x).fits, 0);
    EXPECT_EQ(kov::sampled(j, kov::from10x).junk, 3);
}

// A file past the format's limit at every record size is too large,
// whatever it holds: refused before it is sampled, with its real count,
// --force or not, and the check agrees.
TEST(Judge, PastTheLimitAtEverySize) {
    struct largecase {
        const char* name;
        uint64_t size;
    };
    const largecase cases[] = {
        {"40,000 records of 1024 bytes", 40000ull * 1024},
        {"200 GiB, nearly all of it a hole", 200ull << 30},
    };
    for (const largecase& c : cases)
        for (const prog& p : progs()) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            d.put("USERS.KOV", records::olds(p.size, 3));
            try {
                resize(d.path("USERS.KOV"), c.size);
            } catch (const std::exception& e) {
                GTEST_SKIP() << "no file of " << c.size << " bytes here (" << e.what() << "): skipped";
            }
            // Its names and length, not its bytes: no memory holds 200 GiB.
            auto state = [&] { return d.names() + " " + std::to_string(std::filesystem::file_size(d.path("USERS.KOV"))); };
            std::string before = state();
            uint64_t records = c.size / p.size;
            for (const args& a : {p.yes, args{"--force"}}) {
                result r = d.run(p.exe, a);
                EXPECT_EQ(r.out, p.banner + texts::msg("USERS.KOV holds more than 32767 users", p.bang));
                EXPECT_EQ(r.err, std::string(p.name) + ": USERS.KOV: " + std::to_string(records) +
                                     " records; the format holds 32767\n");
                EXPECT_EQ(r.status, 1);
            }
            result k = d.run(p.exe, args{"--check"});
            EXPECT_THAT(k.out, testing::HasSubstr("\nUSERS.KOV: " + std::to_string(c.size) + " bytes, " +
                                                  std::to_string(records) + " records of " + std::to_string(p.size) +
                                                  " bytes"));
            EXPECT_THAT(k.out, testing::Not(testing::HasSubstr("Sampled records:")));
            EXPECT_THAT(k.out, testing::HasSubstr("Verdict: the run would stop with \"USERS.KOV holds more than "
                                                  "32767 users" + p.bang + "\".\n"));
            EXPECT_EQ(k.status, 1);
            EXPECT_EQ(state(), before);
        }
}

}  // namespace
