// The content rule: which old version a user file is, where its length
// does not say, from how its records read in each layout.
#include <gtest/gtest.h>

#include <random>

#include "judge.h"
#include "records.h"
#include "seam.h"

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

int judged(const std::string& bytes) { return kov::oldsize(judgementof(bytes), bytes.size()); }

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
        {"the other layout between an eighth and a quarter", {64, 64, 64}, {64, 12, 20}, reads::mine, reads::other},
        {"two 1.80wb slots, the second blank", {2, 0, 1}, {2, 1, 1}, reads::mixed, reads::mine},
        {"one 1.80wb record under kovlift: too few to refuse on", {1, 0, 1}, {1, 1, 1}, reads::mixed, reads::mine},
        {"two 1.0x records under kovhop: too few to refuse on", {2, 2, 2}, {1, 0, 1}, reads::mine, reads::mixed},
        {"half and half", {64, 32, 64}, {64, 32, 64}, reads::mixed, reads::mixed},
        {"half, and a quarter ahead by one record short", {64, 32, 64}, {64, 17, 64}, reads::mixed, reads::mixed},
        {"half, and a quarter ahead", {64, 32, 64}, {64, 16, 64}, reads::mine, reads::other},
        {"no text of either layout", {64, 0, 0}, {64, 0, 0}, reads::nothing, reads::nothing},
        {"shorter than a record", {0, 0, 0}, {0, 0, 0}, reads::nothing, reads::nothing},
    };
    for (const figures& f : rows) {
        SCOPED_TRACE(f.name);
        kov::judgement j;
        j.v10x = f.v10x;
        j.v180wb = f.v180wb;
        EXPECT_EQ(kov::reading(j, 787), f.lift);
        EXPECT_EQ(kov::reading(j, 1024), f.hop);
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
        EXPECT_EQ(j.v180wb.fits, c.fits ? 3 : 0);
        EXPECT_EQ(j.v180wb.holds, 3);  // the shorttext is there all the same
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
