// KOVLIFT's user conversion: the record rules in-process, the whole stage
// end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#if defined(__linux__) && !defined(KOV_PLAIN_POSIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "kovlift.h"
#include "records.h"
#include "scene.h"
#include "seam.h"
#include "texts.h"

namespace {

using namespace kov;
using records::block;
using records::place;
using records::user;
using testing::HasSubstr;
using testing::Not;

std::string trimmed(std::string s) {
    std::string buf = s + '\0';
    rtrim(reinterpret_cast<unsigned char*>(buf.data()));
    return std::string(buf.c_str());
}

TEST(Rtrim, OnlyTheSixWhitespaceBytesAtTheEnd) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc \t\n\v\f\r", "abc"},
        {" \t a b  ", " \t a b"},
        {" \t\n\v\f\r ", ""},
        {"", ""},
        {"x\x80", "x\x80"},
        {"x\xa0", "x\xa0"},
        {"x\xff", "x\xff"},
        {"x\x01\x08\x0e\x1f\x7f", "x\x01\x08\x0e\x1f\x7f"},
        {"x\x1a", "x\x1a"},
    };
    for (auto& [in, want] : cases) EXPECT_EQ(trimmed(in), want) << "[" << in << "]";
}

TEST(Rtrim, TurnsTheTrimmedBytesIntoZeros) {
    unsigned char s[] = "ab  \0z";
    rtrim(s);
    EXPECT_EQ(0, memcmp(s, "ab\0\0\0z", 6));
}

class Record : public ::testing::Test {
protected:
    // The records are dated through the test layer, which fixes the day.
    seam::faults clock = [] {
        seam::faults f(os::native());
        f.year = 1996, f.month = 3, f.day = 5;
        return f;
    }();
    seam::use dated{clock};

    // Converts one 787-byte record; empty when it is dropped.
    static std::string conv(const std::string& old) {
        udat u;
        memset(u.b, 0x55, sizeof u.b);  // everything must be set by the conversion
        if (!from10x.conv(reinterpret_cast<const unsigned char*>(old.data()), u)) return "";
        return std::string(reinterpret_cast<const char*>(u.b), sizeof u.b);
    }
};

// Texts that fit: full-width sources, a zero byte inside a source, trailing
// whitespace, bytes 55 and 56 set.
TEST_F(Record, Golden) {
    namespace v10x = records::v10x;
    namespace v182 = records::v182;
    std::string old = block(v10x::size);
    place(old, v10x::shorttext, "Shorty Fifteen!");                          // 15, full
    place(old, v10x::longtext, "Long Name That Is Exactly Forty Bytes ..");  // 40, full
    place(old, 55, "\xff\xee");                                              // the two bytes no field takes
    place(old, v10x::linetext, "a line text  \t");
    for (int g = 0; g < 4; g++) {
        place(old, v10x::label(g), "Label" + std::to_string(g) + "   ");
        place(old, v10x::line(g, 0), std::string(50, (char)('A' + g)));  // 50, full
        place(old, v10x::line(g, 1), std::string("in\0side", 7));
        place(old, v10x::line(g, 2), " lead " + std::to_string(g) + "\r\n");
    }

    std::string want = block(v182::size);
    place(want, v182::longtext, "Long Name That Is Exactly Forty Bytes ..");
    place(want, v182::shorttext, "Shorty Fifteen!");
    place(want, v182::linetext, "a line text");
    for (int g = 0; g < 4; g++) {
        place(want, v182::label(g), "Label" + std::to_string(g));
        place(want, v182::line(g, 0), std::string(50, (char)('A' + g)));
        place(want, v182::line(g, 1), "in");
        place(want, v182::line(g, 2), " lead " + std::to_string(g));
    }
    place(want, v182::convdate, "\xcc\x07\x05\x03");
    place(want, v182::mark, "?");

    std::string got = conv(old);
    ASSERT_EQ(got.size(), 2048u);
    for (size_t i = 0; i < 2048; i++)
        ASSERT_EQ((unsigned char)got[i], (unsigned char)want[i]) << "byte " << i;
}

// A linetext or label too long for its slot keeps slot - 1 bytes, trimmed,
// and the slot still ends in a zero byte; the next field is untouched.
TEST_F(Record, OverlongTextsAreCut) {
    struct cutcase {
        const char* name;
        std::string line, label, wantline, wantlabel;
    };
    const std::string l62(62, 'x');
    const cutcase cases[] = {
        {"just fits", l62 + "   ", "abcdefghij ", l62, "abcdefghij"},
        {"one over", l62 + "y", "abcdefghijk", l62, "abcdefghij"},
        {"full source", l62 + "12345678", "abcdefghijklmno", l62, "abcdefghij"},
        {"cut leaves whitespace", std::string(60, 'x') + "  zzz", "abcdefgh  zzz", std::string(60, 'x'),
         "abcdefgh"},
    };
    for (const cutcase& c : cases) {
        SCOPED_TRACE(c.name);
        namespace v10x = records::v10x;
        namespace v182 = records::v182;
        std::string old = user("s", "l", c.line);
        for (int g = 0; g < 4; g++) {
            place(old, v10x::label(g), c.label);
            place(old, v10x::line(g, 0), "first");
        }
        std::string got = conv(old);
        ASSERT_EQ(got.size(), 2048u);
        std::string slot = got.substr(v182::linetext, 63);
        EXPECT_EQ(std::string(slot.c_str()), c.wantline);
        EXPECT_EQ(slot.find_first_not_of('\0', c.wantline.size()), std::string::npos);
        for (int g = 0; g < 4; g++) {
            std::string lab = got.substr(v182::label(g), 11);
            EXPECT_EQ(std::string(lab.c_str()), c.wantlabel);
            EXPECT_EQ(lab.find_first_not_of('\0', c.wantlabel.size()), std::string::npos);
            EXPECT_EQ(got.substr(v182::line(g, 0), 6), std::string("first\0", 6));
        }
    }
}

TEST_F(Record, SkipRule) {
    struct skipcase {
        const char* name;
        std::string shorttext, longtext;
        bool kept;
    };
    const skipcase cases[] = {
        {"both present", "s", "l", true},
        {"shorttext whitespace only", " \t\r\n\v\f", "l", false},
        {"longtext whitespace only", "s", "      ", false},
        {"shorttext begins with zero", std::string("\0abc", 4), "l", false},
        {"longtext begins with zero", "s", std::string("\0abc", 4), false},
        {"both empty", "", "", false},
        {"a high byte is a text", "\xa0", "\xff", true},
        {"a control byte is a text", "\x01", "\x7f", true},
    };
    for (const skipcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string old = user(c.shorttext, c.longtext, "line");
        EXPECT_EQ(conv(old).size(), c.kept ? 2048u : 0u);
    }
}

TEST_F(Record, DateIsReadForEachRecord) {
    const size_t date = records::v182::convdate;
    std::string old = user("s", "l");
    EXPECT_EQ(conv(old).substr(date, 4), "\xcc\x07\x05\x03");
    clock.year = 2027, clock.month = 1, clock.day = 1;  // past midnight at the year's end
    EXPECT_EQ(conv(old).substr(date, 4), "\xeb\x07\x01\x01");
    clock.year = 2026, clock.month = 12, clock.day = 31;
    EXPECT_EQ(conv(old).substr(date, 9), std::string("\xea\x07\x1f\x0c\0\0\0\0?", 9));
}

// --- End to end ---------------------------------------------------------

using namespace texts;
const std::string& banner = liftbanner;
const std::string& merged = nolists;
const std::string& opening = liftopening;

std::string datebytes() {
    int y, m, d;
    plat::today(&y, &m, &d);
    return {(char)(y & 0xff), (char)(y >> 8), (char)d, (char)m};
}

TEST(Users, DroppedRecordsLeaveNoGap) {
    namespace v182 = records::v182;
    inst d;
    std::string old = user("one", "First User") + user("", "Nameless") + user("three", "Third User", "hi  ");
    d.put("USERS.KOV", old);
    std::string before = datebytes();
    result r = d.run(kovlift);
    std::string after = datebytes();
    EXPECT_EQ(r.out, banner + merged + opening + counter({1, 2}) + texts::converted(2) + replaced);
    EXPECT_EQ(r.status, 0);
    // Said once, on standard error, with where to see which.
    EXPECT_EQ(r.err, "kovlift: ACTION.KOV: " + reasonof("enoent") + "\n"
                     "kovlift: 1 of 3 records dropped for want of a short or long text; "
                     "UPGRADE.LOG lists them\n");
    EXPECT_EQ(d.get("USERS.OLD"), old);
    EXPECT_EQ(d.names(), "ACTIONS.KOV UPGRADE.LOG USERS.KOV USERS.OLD");
    std::string neu = d.get("USERS.KOV");
    ASSERT_EQ(neu.size(), 4096u);
    EXPECT_EQ(neu.substr(0, 11), std::string("First User\0", 11));
    EXPECT_EQ(neu.substr(v182::shorttext, 4), std::string("one\0", 4));
    EXPECT_EQ(neu.substr(v182::size, 11), std::string("Third User\0", 11));
    EXPECT_EQ(neu.substr(v182::size + v182::linetext, 3), std::string("hi\0", 3));
    for (size_t at : {v182::convdate, v182::size + v182::convdate}) {
        std::string date = neu.substr(at, 4);
        EXPECT_TRUE(date == before || date == after);
    }
    EXPECT_EQ(neu[v182::mark], '?');
    EXPECT_EQ(neu[v182::size + v182::mark], '?');
}

// The room taken ahead for every record is given back for those dropped:
// the converted file takes no more of the disk than the records it holds.
TEST(Users, DroppedRecordsGiveBackTheirRoom) {
#if !defined(__linux__) || defined(KOV_PLAIN_POSIX)
    GTEST_SKIP() << "room is taken ahead with Linux's fallocate, which this build leaves out: skipped";
#else
    inst d;
    // Whether this file system keeps room taken past a file's end at all.
    {
        int fd = open(d.path("ROOM").c_str(), O_WRONLY | O_CREAT, 0600);
        struct stat st;
        bool keeps = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0 && fstat(fd, &st) == 0 &&
                     st.st_blocks * 512 >= (1 << 20);
        if (fd >= 0) close(fd);
        std::filesystem::remove(d.path("ROOM"));
        if (!keeps) GTEST_SKIP() << "this file system keeps no room past a file's end: skipped";
    }
    std::string old = user("one", "First User");
    for (int i = 0; i < 500; i++) old += user("", "Nameless");
    d.put("USERS.KOV", old);
    ASSERT_EQ(d.run(kovlift).status, 0);
    struct stat st;
    ASSERT_EQ(stat(d.path("USERS.KOV").c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 2048);
    // 501 records' room is a megabyte; one record's, in any block size, a
    // few blocks.
    EXPECT_LT(st.st_blocks * 512, 256 * 1024) << st.st_blocks << " blocks of 512 bytes";
#endif
}

// A link under USERS.NEW is never followed: it is removed, and USERS.NEW is
// made anew in the directory. Whatever it led to is left alone.
// What the run cut is said once on standard error, as what it dropped
// is: the texts of the records, and the lines of a list it wrote.
TEST(Users, WhatWasCutIsToldOnce) {
    const std::string longline(70, 'x'), longaction = "h\n" + std::string(300, 'a') + "\nb\nc\n";
    struct cutcase {
        const char* name;
        std::string users, action;
        bool earlier;       // an ACTIONS.KOV there, which the answer keeps
        std::string told;   // the line, "" where nothing was cut
    };
    const cutcase cases[] = {
        {"nothing cut", user("one", "First"), "h\na\nb\nc\n", false, ""},
        {"one text", user("one", "First", longline), "", false,
         "kovlift: 1 text was cut to its field; UPGRADE.LOG lists them\n"},
        {"two texts and a list line", user("one", "First", longline) + user("two", "Second", longline), longaction,
         false, "kovlift: 2 texts and 1 list line were cut to their fields; UPGRADE.LOG lists them\n"},
        {"list lines alone", user("one", "First"), longaction + longaction, false,
         "kovlift: 2 list lines were cut to their fields; UPGRADE.LOG lists them\n"},
        {"list lines of a merge declined", user("one", "First"), longaction, true, ""},
    };
    for (const cutcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("USERS.KOV", c.users);
        d.put("ACTION.KOV", c.action);
        if (c.earlier) d.put("ACTIONS.KOV", "earlier");
        result r = d.run(kovlift, "n");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string err = r.err;
        EXPECT_EQ(err.find("were cut") == std::string::npos && err.find("was cut") == std::string::npos,
                  c.told.empty()) << err;
        if (!c.told.empty()) {
            EXPECT_THAT(err, testing::EndsWith(c.told));
        }
        if (c.earlier) {
            EXPECT_EQ(d.get("ACTIONS.KOV"), "earlier");
        }
    }
}

// Where UPGRADE.LOG could not be written, no line points to it: standard
// error names what was dropped and cut itself, the first ten of each kind,
// or all of them with --verbose.
TEST(Users, WithoutARecordStandardErrorNamesTheLosses) {
    const std::string longline(70, 'x');
    auto lay = [&](const inst& d) {
        std::string u = user("one", "First", longline);
        for (int i = 0; i < 12; i++) u += user("", "Nameless " + std::to_string(i));
        d.put("USERS.KOV", u);
    };
    std::vector<std::string> drops;
    for (int i = 1; i <= 12; i++)
        drops.push_back("kovlift: dropped: record " + std::to_string(i) + ": shorttext \"\", longtext \"Nameless " +
                        std::to_string(i - 1) + "\"\n");
    auto first = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) s += drops[i];
        return s;
    };
    const std::string head = "kovlift: 12 of 13 records dropped for want of a short or long text",
                      cut = "kovlift: 1 text was cut to its field";
    struct losscase {
        const char* name;
        bool logged;
        args a;
        std::string told;  // after the run's own lines
    };
    const losscase cases[] = {
        {"the record written", true, {}, head + "; UPGRADE.LOG lists them\n" + cut + "; UPGRADE.LOG lists them\n"},
        {"no record", false, {},
         head + ":\n" + first(10) + "kovlift: ... and 2 more dropped records (--verbose lists them all)\n" + cut +
             ":\nkovlift: cut: record 0: linetext, to 62 characters\n"},
        {"no record, --verbose", false, {"--verbose"},
         head + ":\n" + first(12) + cut + ":\nkovlift: cut: record 0: linetext, to 62 characters\n"},
    };
    // The record is the third file the run makes, after ACTIONS.NEW and
    // USERS.NEW.
    long n = callno(kovlift_faults, lay, os::call::create, 3);
    ASSERT_GT(n, 0);
    for (const losscase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        lay(d);
        std::vector<std::string> env;
        if (!c.logged) env.push_back("KOV_FAULT=" + std::to_string(n) + ":enospc");
        result r = d.run(kovlift_faults, "", env, c.a);
        EXPECT_EQ(d.has("UPGRADE.LOG"), c.logged);
        EXPECT_EQ(r.status, c.logged ? 0 : 1) << r.out;
        EXPECT_THAT(r.err, testing::EndsWith(c.told));
        if (!c.logged) {
            EXPECT_THAT(r.out, HasSubstr("\nCan't write UPGRADE.LOG!!\n"));
            EXPECT_THAT(r.err, Not(HasSubstr("UPGRADE.LOG lists")));
        }
    }
}

TEST(Users, UsersNewLinksAreNotFollowed) {
    POSIX_ONLY("symbolic links need a privilege there");
    inst outside;
    outside.put("victim", "precious");
    struct linkcase {
        const char* name;
        std::string target;
    };
    const linkcase cases[] = {
        {"a file outside", outside.path("victim")},
        {"a dangling link", outside.path("nothing")},
        {"a device", "/dev/null"},
    };
    for (const linkcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        std::string old = user("a", "b");
        d.put("USERS.KOV", old);
        d.symlink("USERS.NEW", c.target);
        result r = d.run(kovlift);
        EXPECT_EQ(r.out, banner + merged + opening + counter({1}) + texts::converted(1) + replaced);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(outside.get("victim"), "precious");
        EXPECT_FALSE(outside.has("nothing"));
        EXPECT_EQ(d.get("USERS.KOV").size(), 2048u);
        EXPECT_FALSE(std::filesystem::is_symlink(d.path("USERS.KOV")));
        EXPECT_EQ(d.get("USERS.OLD"), old);
    }
}

// A hard link of another file under USERS.NEW: that file keeps its bytes.
TEST(Users, UsersNewThatIsAnotherFilesSecondName) {
    inst d;
    d.put("ACTION.KOV", "h\na\nb\nc\n");
    std::filesystem::create_hard_link(d.path("ACTION.KOV"), d.path("USERS.NEW"));
    d.put("USERS.KOV", user("a", "b"));
    result r = d.run(kovlift);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(d.get("ACTION.KOV"), "h\na\nb\nc\n");
}

// Emptying USERS.NEW would empty USERS.KOV itself.
TEST(Users, UsersKovThatLeadsToUsersNew) {
    POSIX_ONLY("symbolic links need a privilege there");
    inst d;
    std::string old = user("a", "b");
    d.put("USERS.NEW", old);
    d.symlink("USERS.KOV", "USERS.NEW");
    result r = d.run(kovlift);
    EXPECT_EQ(r.out, banner + merged + opening + "0    \nCan't open USERS.NEW!!\n\n");
    EXPECT_THAT(r.err, HasSubstr("kovlift: USERS.NEW: is USERS.KOV under another name"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.get("USERS.NEW"), old);
}

// USERS.KOV cut short by something else while the run reads it: a record
// that does not come whole stops the conversion, nothing is renamed.
TEST(Users, ShortReadStops) {
    struct shrinking : seam::memfs {
        // Reads of USERS.KOV end at its third record, whatever its length says.
        os::err read(os::handle h, void* b, size_t n, uint64_t o, size_t* g) override {
            os::err e = seam::memfs::read(h, b, n, o, g);
            uint64_t end = 2 * 787;
            if (!e && o + *g > end) *g = o < end ? (size_t)(end - o) : 0;
            return e;
        }
    } fs;
    std::string old;
    for (int i = 0; i < 5; i++) old += records::v10x_user(i, true);
    fs.put("USERS.KOV", old);
    int status;
    {
        seam::use here(fs);
        std::vector<std::string> words = {"kovlift"};
        std::vector<char*> argv = {words[0].data(), nullptr};
        status = kovlift_main(1, argv.data());
    }
    EXPECT_EQ(status, 1);
    EXPECT_THAT(fs.console, testing::EndsWith("\nCan't read USERS.KOV!!\n\n"));
    EXPECT_THAT(fs.errors, HasSubstr("kovlift: USERS.KOV: ends inside record 2\n"));
    EXPECT_EQ(fs.get("USERS.KOV"), old);
    // Nothing replaced, the merge's list neither: no USERS.NEW, no ACTIONS.KOV.
    EXPECT_EQ(fs.names(), "USERS.KOV");
}

}  // namespace

namespace {

// A "merge:" line read into values and written again is the line it was,
// whoever ran the merge and however often it was carried; a line of no
// outcome this reads stands as it was.
TEST(RecordLines, MergeLinesAsValues) {
    using came = kov::mergeline::came;
    struct linecase {
        std::string text;  // after "merge: "
        came outcome;
        int entries;
        size_t by;         // how many who
        bool wrote, own;   // it tells of a list written; of the record's own run
    };
    const linecase cases[] = {
        {"wrote ACTIONS.KOV (1 entry)", came::wrote, 1, 0, true, true},
        {"wrote ACTIONS.KOV (15 entries)", came::wrote, 15, 0, true, true},
        // What became of the list it replaced.
        {"wrote ACTIONS.KOV (15 entries), replacing the earlier one", came::wrote, 15, 0, true, true},
        {"wrote ACTIONS.KOV (15 entries), replacing the earlier one, kept as ACTIONS.OLD", came::wrote, 15, 0, true,
         true},
        {"wrote ACTIONS.KOV (2 entries), a new file", came::wrote, 2, 0, true, true},
        {"wrote ACTIONS.KOV (2 entries), a new file, by kovlift --merge-only on 2026-12-24", came::wrote, 2, 1, true,
         false},
        {"declined, ACTIONS.KOV kept", came::declined, 0, 0, false, true},
        {"failed, ACTIONS.KOV kept", came::failed, 0, 0, false, true},
        {"ACTION.KOV missing, ACTIONS.KOV kept", came::missing, 0, 0, false, true},
        {"TALKTYPE.KOV missing, ACTIONS.KOV kept", came::missing, 0, 0, false, true},
        {"wrote ACTIONS.KOV (2 entries), replacing the earlier one", came::wrote, 2, 0, true, true},
        {"wrote ACTIONS.KOV (0 entries), a new file", came::wrote, 0, 0, true, true},
        {"wrote ACTIONS.KOV (1 entry), a new file, by kovlift --merge-only on 2026-12-24", came::wrote, 1, 1, true,
         false},
        // As 1.0.0 wrote them: one entry counted as many, and no word of
        // what stood under ACTIONS.KOV.
        {"wrote ACTIONS.KOV (1 entries)", came::wrote, 1, 0, true, true},
        {"wrote ACTIONS.KOV (1 entries), by kovlift --merge-only on 2026-12-24", came::wrote, 1, 1, true, false},
        {"wrote ACTIONS.KOV (3 entries), by kovlift --merge-only on 2026-12-24", came::wrote, 3, 1, true, false},
        {"wrote ACTIONS.KOV (3 entries), by the run cut off on 2026-12-01; carried from the run cut off on "
         "2026-12-02",
         came::wrote, 3, 2, true, false},
        {"declined, ACTIONS.KOV kept, by kovlift --merge-only on 2026-12-24", came::declined, 0, 1, false, false},
        // Forms of none of this tool's lines: kept as they stand.
        {"wrote ACTIONS.KOV (2 entry)", came::none, 0, 0, true, true},
        {"wrote ACTIONS.KOV (3 entries), replacing it", came::none, 0, 0, true, true},
        {"wrote ACTIONS.KOV (7 entries); carried from Q", came::none, 0, 0, true, true},
        {"wrote ACTIONS.KOV (7 entries), kept as ACTIONS.OLD", came::none, 0, 0, true, true},
        {"declined, ACTIONS.KOV kept; carried from X", came::none, 0, 0, false, true},
        {"failed, ACTIONS.KOV kept; carried from A, by B", came::none, 0, 0, false, false},
        {"something else, by a later tool", came::none, 0, 0, false, false},
    };
    for (const linecase& c : cases) {
        SCOPED_TRACE(c.text);
        kov::mergeline m = kov::mergevalues(c.text);
        EXPECT_EQ(m.outcome, c.outcome);
        EXPECT_EQ(m.entries, c.entries);
        EXPECT_EQ(m.by.size(), c.by);
        EXPECT_EQ(m.wrote(), c.wrote);
        EXPECT_EQ(m.own(), c.own);
        EXPECT_EQ(kov::mergetext(m), "merge: " + c.text + "\r\n");
        // Carried once more: named after who ran it, or first.
        m.by.push_back("the run cut off on 2027-01-04");
        bool named = c.text.find(", by ") != std::string::npos;
        EXPECT_EQ(kov::mergetext(m), "merge: " + c.text + (named ? "; carried from" : ", by") +
                                         " the run cut off on 2027-01-04\r\n");
    }
}

}  // namespace
