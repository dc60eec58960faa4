// A third old version is one row: KOVSIX, whose row only the tests define
// (600-byte records: shorttext at 0, longtext at 16, linetext at 57, each
// ending at a zero byte), end to end: the examination, the judgement, the
// conversion loop, the record, --check and --verify, with its own name,
// texts and sample, and the two shipped versions weighed beside it.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "inst.h"
#include "records.h"
#include "texts.h"
#include "versions.h"

namespace {

using namespace records;
using texts::msg;

const std::string banner = "\nKOVSIX - Converts KOV v0.6 to v1.82\nBy Wendle, Korvane Software(TM)\n";
const std::string bang = "!!!";

// A version 0.6 record numbered i, and what the conversion makes of it.
std::string six(int i) {
    std::string r = block(600);
    place(r, 0, "user" + std::to_string(i));
    place(r, 16, "The user number " + std::to_string(i));
    place(r, 57, "Hello there");
    return r;
}
std::string sixed(int i) {
    std::string r = block(v182::size);
    place(r, v182::shorttext, "user" + std::to_string(i));
    place(r, v182::longtext, "The user number " + std::to_string(i));
    place(r, v182::linetext, "Hello there");
    r[v182::mark] = '?';
    return r;
}
std::string sixes(int n, std::string (*f)(int)) {
    std::string s;
    for (int i = 0; i < n; i++) s += f(i);
    return s;
}

// The line of --check's report that begins so, "" where there is none.
std::string reportline(const std::string& out, const std::string& begins) {
    size_t at = out.find("\n" + begins);
    if (at == std::string::npos) return "";
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

TEST(ThirdVersion, ConvertsItsOwnFile) {
    inst d;
    std::string old = sixes(10, six);
    d.put("USERS.KOV", old);
    result r = d.run(kovsix);
    EXPECT_EQ(r.out, banner + "\nConverting v0.6 USERS.KOV: " + texts::counting(1, 10) + texts::converted(10) +
                         texts::replaced);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("USERS.KOV"), sixes(10, sixed));
    EXPECT_EQ(d.get("USERS.OLD"), old);
    std::string log = d.get("UPGRADE.LOG");
    EXPECT_NE(log.find("program: kovsix "), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nfrom: version 0.6 (600-byte records)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nstate: done\r\n"), std::string::npos) << log;

    // --verify compares by its row, and sees a changed byte.
    r = d.run(kovsix, args{"--verify"});
    EXPECT_EQ(r.out, banner +
                         "\nVerify: USERS.KOV against the conversion of USERS.OLD; nothing is written.\n"
                         "USERS.OLD: 10 records of version 0.6; the conversion keeps 10 and drops 0.\n"
                         "USERS.KOV: 10 records; 10 alike, 0 differ.\n"
                         "Verdict: USERS.KOV is the conversion of USERS.OLD.\n");
    EXPECT_EQ(r.status, 0);
    std::string changed = sixes(10, sixed);
    changed[v182::size * 3 + v182::linetext] = 'J';
    d.put("USERS.KOV", changed);
    r = d.run(kovsix, args{"--verify"});
    EXPECT_NE(r.out.find("USERS.KOV: 10 records; 9 alike, 1 differs.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Verdict: USERS.KOV differs from the conversion of USERS.OLD.\n"), std::string::npos);
    EXPECT_EQ(r.status, 1);

    // Run again, it knows its own record, and names itself.
    d.put("USERS.KOV", sixes(10, sixed));
    std::string before = d.snapshot();
    r = d.run(kovsix);
    EXPECT_EQ(r.out, banner + msg("USERS.KOV is already in the version 1.82 layout", bang));
    EXPECT_NE(r.err.find("'kovsix --verify' compares USERS.KOV with USERS.OLD"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.snapshot(), before);
}

// --check samples every row, its own among them, and foresees the run.
TEST(ThirdVersion, CheckSamplesEveryRow) {
    inst d;
    d.put("USERS.KOV", sixes(10, six));
    std::string before = d.snapshot();
    result r = d.run(kovsix, args{"--check"});
    EXPECT_EQ(reportline(r.out, "USERS.KOV:"),
              "USERS.KOV: 6000 bytes, 10 records of 600 bytes; the limit is 32767 records.");
    EXPECT_EQ(reportline(r.out, "Sampled records:"),
              "Sampled records: 0 of 7 holding something read as version 1.0x ones, 0 of 5 as version 1.80wb ones, "
              "10 of 10 as "
              "version 0.6 ones: plainly version 0.6 (a layout is plain where at least half of its sample reads "
              "as it, a quarter more than of each other's).");
    EXPECT_EQ(reportline(r.out, "Verdict:"), "Verdict: the run would succeed.");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.snapshot(), before);
}

// A file of a shipped version is no file of its own: refused, naming the
// program that converts it; --force converts it, and the record says so.
TEST(ThirdVersion, RefusesTheOtherRowsFiles) {
    struct othercase {
        const char* name;
        std::string users;
        std::string why;
    };
    std::string lift, hop;
    for (int i = 0; i < 12; i++) lift += user("kerrin" + std::to_string(i), "Kerrin number " + std::to_string(i));
    for (int i = 0; i < 12; i++) hop += v180wb_texts(i);
    const othercase cases[] = {
        {"a version 1.0x file", lift, "its records read as version 1.0x ones, not as version 0.6 ones; kovlift"},
        {"a version 1.80wb file", hop, "its records read as version 1.80wb ones, not as version 0.6 ones; kovhop"},
    };
    for (const othercase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("USERS.KOV", c.users);
        std::string before = d.snapshot();
        result r = d.run(kovsix);
        EXPECT_EQ(r.out, banner + msg("USERS.KOV is not a version 0.6 user file", bang));
        EXPECT_EQ(r.err, "kovsix: USERS.KOV: " + c.why + " converts it\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(d.snapshot(), before);

        r = d.run(kovsix, args{"--force"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string rule = c.why.substr(0, c.why.find(';'));
        EXPECT_NE(r.err.find("USERS.KOV: " + rule + "; converted all the same, as --force asks"), std::string::npos)
            << r.err;
        EXPECT_NE(d.get("UPGRADE.LOG").find("\r\nforced: " + rule + "\r\n"), std::string::npos);
        EXPECT_EQ(d.get("USERS.OLD"), c.users);
        EXPECT_EQ(d.get("USERS.KOV").size(), c.users.size() / 600 * v182::size);
    }
}

// Its help names the versions it tells its own from.
TEST(ThirdVersion, HelpNamesTheOtherRows) {
    inst d;
    result r = d.run(kovsix, args{"--help"});
    EXPECT_NE(r.out.find("  -f, --force    convert a USERS.KOV that looks like a version 1.0x or 1.80wb file;\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("--merge-only"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

// Every shipped row is whole: a field its author forgot is zero, which
// the compiler lets through designated initializers. Names, programs and
// sizes are each one row's.
TEST(ThirdVersion, EveryRowWhole) {
    std::set<std::string_view> names, programs;
    std::set<int> sizes;
    for (const kov::version* v : kov::known) {
        SCOPED_TRACE(v->name ? v->name : "(no name)");
        ASSERT_TRUE(v->name && v->program && v->mark && v->opening);
        EXPECT_TRUE(v->texts && v->utexts && v->conv);
        EXPECT_GT(v->size, 0);
        EXPECT_TRUE(v->filled > kov::v182::mark && v->filled <= kov::v182::size) << v->filled;
        EXPECT_TRUE(v->counterbase == 0 || v->counterbase == 1);
        EXPECT_NE(std::string_view(v->opening).find("%-5i"), std::string_view::npos);
        EXPECT_TRUE(names.insert(v->name).second);
        EXPECT_TRUE(programs.insert(v->program).second);
        EXPECT_TRUE(sizes.insert(v->size).second);
    }
}

}  // namespace
