// KOVLIFT's user conversion: the record rules in-process, the whole stage
// end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "kovlift.h"
#include "scene.h"
#include "seam.h"
#include "texts.h"

namespace {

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
    void SetUp() override {
        clock.year = 1996, clock.month = 3, clock.day = 5;
        os::set(&clock);
    }
    void TearDown() override { os::set(nullptr); }
    seam::faults clock{os::native()};

    // Converts one 787-byte record; empty when it is dropped.
    static std::string conv(const std::string& old) {
        udat u;
        memset(u.b, 0x55, sizeof u.b);  // everything must be set by the conversion
        if (!convrec(reinterpret_cast<const unsigned char*>(old.data()), u)) return "";
        return std::string(reinterpret_cast<const char*>(u.b), usize);
    }
};

// Texts that fit: full-width sources, a zero byte inside a source, trailing
// whitespace, bytes 55 and 56 set.
TEST_F(Record, Golden) {
    std::string old = block(787);
    place(old, 0, "Shorty Fifteen!");                           // 15, full
    place(old, 15, "Long Name That Is Exactly Forty Bytes ..");  // 40, full
    place(old, 55, "\xff\xee");
    place(old, 57, "a line text  \t");
    for (int g = 0; g < 4; g++) {
        int og = 127 + 165 * g;
        place(old, og, "Label" + std::to_string(g) + "   ");
        place(old, og + 15, std::string(50, (char)('A' + g)));  // 50, full
        place(old, og + 65, std::string("in\0side", 7));
        place(old, og + 115, " lead " + std::to_string(g) + "\r\n");
    }

    std::string want = block(2048);
    place(want, 0, "Long Name That Is Exactly Forty Bytes ..");
    place(want, 41, "Shorty Fifteen!");
    place(want, 72, "a line text");
    for (int g = 0; g < 4; g++) {
        int ng = 135 + 196 * g;
        place(want, ng, "Label" + std::to_string(g));
        place(want, ng + 11, std::string(50, (char)('A' + g)));
        place(want, ng + 72, "in");
        place(want, ng + 133, " lead " + std::to_string(g));
    }
    place(want, 917, "\xcc\x07\x05\x03");
    place(want, 925, "?");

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
        std::string old = block(787);
        place(old, 0, "s");
        place(old, 15, "l");
        place(old, 57, c.line);
        for (int g = 0; g < 4; g++) {
            place(old, 127 + 165 * g, c.label);
            place(old, 142 + 165 * g, "first");
        }
        std::string got = conv(old);
        ASSERT_EQ(got.size(), 2048u);
        std::string slot = got.substr(72, 63);
        EXPECT_EQ(std::string(slot.c_str()), c.wantline);
        EXPECT_EQ(slot.find_first_not_of('\0', c.wantline.size()), std::string::npos);
        for (int g = 0; g < 4; g++) {
            std::string lab = got.substr(135 + 196 * g, 11);
            EXPECT_EQ(std::string(lab.c_str()), c.wantlabel);
            EXPECT_EQ(lab.find_first_not_of('\0', c.wantlabel.size()), std::string::npos);
            EXPECT_EQ(got.substr(146 + 196 * g, 6), std::string("first\0", 6));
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
        std::string old = block(787);
        place(old, 0, c.shorttext);
        place(old, 15, c.longtext);
        place(old, 57, "line");
        EXPECT_EQ(conv(old).size(), c.kept ? 2048u : 0u);
    }
}

TEST_F(Record, DateIsReadForEachRecord) {
    std::string old = block(787);
    place(old, 0, "s");
    place(old, 15, "l");
    EXPECT_EQ(conv(old).substr(917, 4), "\xcc\x07\x05\x03");
    clock.year = 2027, clock.month = 1, clock.day = 1;  // past midnight at the year's end
    EXPECT_EQ(conv(old).substr(917, 4), "\xeb\x07\x01\x01");
    clock.year = 2026, clock.month = 12, clock.day = 31;
    EXPECT_EQ(conv(old).substr(917, 8), std::string("\xea\x07\x1f\x0c\0\0\0\0?", 8));
}

// --- End to end ---------------------------------------------------------

using namespace texts;
const std::string& banner = liftbanner;
const std::string& merged = nolists;
const std::string& opening = liftopening;

std::string user(const std::string& s, const std::string& l, const std::string& line = "") {
    std::string r = block(787);
    place(r, 0, s);
    place(r, 15, l);
    place(r, 57, line);
    return r;
}

std::string datebytes() {
    int y, m, d;
    plat::today(&y, &m, &d);
    return {(char)(y & 0xff), (char)(y >> 8), (char)d, (char)m};
}

TEST(Users, DroppedRecordsLeaveNoGap) {
    inst d;
    std::string old = user("one", "First User") + user("", "Nameless") + user("three", "Third User", "hi  ");
    d.put("USERS.KOV", old);
    std::string before = datebytes();
    result r = d.run(kovlift);
    std::string after = datebytes();
    EXPECT_EQ(r.out, banner + merged + opening + counter({1, 2}) + converted(2) + replaced);
    EXPECT_EQ(r.status, 0);
    // Said once, on standard error, with where to see which.
    EXPECT_EQ(r.err, "kovlift: ACTION.KOV: " + reasonof("enoent") + "\n"
                     "kovlift: 1 of 3 records dropped for want of a short or long text; "
                     "'kovlift --check' lists them\n");
    EXPECT_EQ(d.get("USERS.OLD"), old);
    EXPECT_EQ(d.names(), "ACTIONS.KOV USERS.KOV USERS.OLD");
    std::string neu = d.get("USERS.KOV");
    ASSERT_EQ(neu.size(), 4096u);
    EXPECT_EQ(neu.substr(0, 11), std::string("First User\0", 11));
    EXPECT_EQ(neu.substr(41, 4), std::string("one\0", 4));
    EXPECT_EQ(neu.substr(2048, 11), std::string("Third User\0", 11));
    EXPECT_EQ(neu.substr(2048 + 72, 3), std::string("hi\0", 3));
    for (size_t at : {917u, 2048u + 917u}) {
        std::string date = neu.substr(at, 4);
        EXPECT_TRUE(date == before || date == after);
    }
    EXPECT_EQ(neu[925], '?');
    EXPECT_EQ(neu[2048 + 925], '?');
}

TEST(Users, RecordCountIsTheLengthIn787ByteRecords) {
    const std::pair<size_t, int> cases[] = {{0, 0}, {1, 0}, {786, 0}, {787, 1}, {2 * 787 + 500, 2}};
    for (auto [size, n] : cases) {
        SCOPED_TRACE(size);
        std::string old;
        while (old.size() + 787 <= size) old += user("s", "l");
        old += std::string(size - old.size(), 'z');
        inst d;
        d.put("USERS.KOV", old);
        d.put("USERS.NEW", std::string(5000, 'j'));  // replaced, whatever it held
        result r = d.run(kovlift);
        std::string counts = field5(0);
        for (int i = 1; i <= n; i++) counts += "\b\b\b\b\b" + field5(i);
        EXPECT_EQ(r.out, banner + merged + opening + counts + converted(n) + replaced);
        EXPECT_EQ(d.get("USERS.KOV").size(), 2048u * (size_t)n);
        EXPECT_EQ(d.get("USERS.OLD"), old);
        EXPECT_FALSE(d.has("USERS.NEW"));
    }
}

// A link under USERS.NEW is never followed: it is removed, and USERS.NEW is
// made anew in the directory. Whatever it led to is left alone.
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
        EXPECT_EQ(r.out, banner + merged + opening + counter({1}) + converted(1) + replaced);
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
    EXPECT_NE(r.err.find("kovlift: USERS.NEW: is USERS.KOV under another name"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.get("USERS.NEW"), old);
}

}  // namespace
