// --verify after a run, --merge-only on its own, and the options whose
// output is their whole point when that output cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "progs.h"
#include "records.h"
#include "scene.h"
#include "texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace texts;
using records::place;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// A converted installation: three users, the second of kovlift's dropped,
// and for kovlift its lists.
void converted(const inst& d, const prog& p) {
    std::string u = p.size == 787 ? records::v10x_user(0, true) + records::v10x_user(1, false) +
                                        records::v10x_user(2, true) + records::v10x_user(3, true)
                                  : records::olds(1024, 3);
    d.put("USERS.KOV", u);
    if (p.size == 787) {
        d.put("ACTION.KOV", "h1\na\nb\nc\nh2\nd\ne\nf\n");
        d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
    }
    ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
}

TEST(Verify, HoldsTheInstallationAgainstItsOldFiles) {
    struct verifycase {
        const char* name;
        std::function<void(const inst&, const prog&)> change;  // after the run
        int status;
        std::string lift, hop;  // in what it reports
    };
    const verifycase cases[] = {
        {"as the run left it", [](const inst&, const prog&) {}, 0,
         "Verdict: the installation is the conversion of its old files.\n",
         "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        {"a linetext changed since",
         [](const inst& d, const prog&) {
             std::string u = d.get("USERS.KOV");
             place(u, 2048 + records::v182::linetext, std::string("moved on\0", 9));
             d.put("USERS.KOV", u);
         },
         1, "Record 1 (USERS.OLD record 2): linetext from byte 0: \"a line text\" in the conversion, \"moved on\" in USERS.KOV.\n",
         "Record 1 (USERS.OLD record 1): linetext from byte 0: "},
        {"a byte of the new half changed since",
         [](const inst& d, const prog&) {
             std::string u = d.get("USERS.KOV");
             u[1500] = 'L';
             d.put("USERS.KOV", u);
         },
         1, "Record 0 (USERS.OLD record 0): byte 1500: 0x00 in the conversion, 0x4c in USERS.KOV.\n",
         "Record 0 (USERS.OLD record 0): byte 1500: 0x00 in the conversion, 0x4c in USERS.KOV.\n"},
        {"a user added since",
         [](const inst& d, const prog&) { d.put("USERS.KOV", d.get("USERS.KOV") + records::converted182(1)); }, 1,
         "USERS.KOV has 1 record more than the conversion.\n", "USERS.KOV has 1 record more than the conversion.\n"},
        {"ACTIONS.KOV edited since",
         [](const inst& d, const prog& p) {
             if (p.size == 787) d.put("ACTIONS.KOV", "NORMAL\r\nh1\r\nA\r\nb\r\nc\r\n");
         },
         1, "ACTIONS.KOV line 3: \"a\" in the merge, \"A\" in ACTIONS.KOV.\n",
         "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        {"a line added at the end of ACTIONS.KOV",
         [](const inst& d, const prog& p) {
             if (p.size == 787) d.put("ACTIONS.KOV", d.get("ACTIONS.KOV") + "added\r\n");
         },
         1, "line 16: nothing in the merge, \"added\" in ACTIONS.KOV.\n", "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        // One line is a line, one difference differs.
        {"a line added at the end of ACTIONS.KOV, counted",
         [](const inst& d, const prog& p) {
             if (p.size == 787) d.put("ACTIONS.KOV", d.get("ACTIONS.KOV") + "added\r\n");
         },
         1, "ACTIONS.KOV: 16 lines, 15 in the merge of ACTION.KOV and TALKTYPE.KOV; 1 differs.\n",
         "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        {"ACTIONS.KOV of its first line alone",
         [](const inst& d, const prog& p) {
             if (p.size == 787) d.put("ACTIONS.KOV", "NORMAL\r\n");
         },
         1, "ACTIONS.KOV: 1 line, 15 in the merge of ACTION.KOV and TALKTYPE.KOV; 14 differ.\n",
         "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        {"the last line cut from ACTIONS.KOV",
         [](const inst& d, const prog& p) {
             if (p.size == 787) {
                 std::string a = d.get("ACTIONS.KOV");
                 d.put("ACTIONS.KOV", a.substr(0, a.size() - 3));  // "c\r\n"
             }
         },
         1, "line 15: \"c\" in the merge, nothing in ACTIONS.KOV.\n", "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        // Every line the merge writes ends in CR LF: one that lacks it, or
        // its LF alone, differs.
        {"the last CR LF cut from ACTIONS.KOV",
         [](const inst& d, const prog& p) {
             if (p.size == 787) {
                 std::string a = d.get("ACTIONS.KOV");
                 d.put("ACTIONS.KOV", a.substr(0, a.size() - 2));
             }
         },
         1, "ACTIONS.KOV line 15: \"c\" in the merge, \"c\" with no CR LF at its end in ACTIONS.KOV.\n",
         "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        {"the last LF cut from ACTIONS.KOV",
         [](const inst& d, const prog& p) {
             if (p.size == 787) {
                 std::string a = d.get("ACTIONS.KOV");
                 d.put("ACTIONS.KOV", a.substr(0, a.size() - 1));
             }
         },
         1, "ACTIONS.KOV line 15: \"c\" in the merge, \"c\\x0d\" with no CR LF at its end in ACTIONS.KOV.\n",
         "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"},
        {"nothing converted yet",
         [](const inst& d, const prog&) {
             std::filesystem::rename(d.path("USERS.OLD"), d.path("USERS.KOV"));
         },
         2, "Nothing to compare: there is no USERS.OLD (not converted yet?).\nVerdict: nothing was compared.\n",
         "Nothing to compare: there is no USERS.OLD (not converted yet?).\nVerdict: nothing was compared.\n"},
    };
    for (const prog& p : progs())
        for (const verifycase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            converted(d, p);
            c.change(d, p);
            int status = p.size == 1024 && std::string(c.name).find("ACTIONS.KOV") != std::string::npos ? 0 : c.status;
            std::string before = d.snapshot();
            result r = d.run(p.exe, args{"--verify"});
            EXPECT_EQ(r.status, status) << r.out << r.err;
            EXPECT_THAT(r.out, HasSubstr(p.size == 787 ? c.lift : c.hop));
            EXPECT_EQ(d.snapshot(), before);
        }
}

// A report of thousands of differences lists ten of each kind and says how
// many more there are; --verbose lists them all. Its counts and verdict are
// the same either way.
TEST(Verify, ListsTenOfEachKindUnlessVerbose) {
    inst d;
    std::string u;
    for (int i = 0; i < 30; i++) u += records::v10x_user(i, i % 2 == 0);
    d.put("USERS.KOV", u);
    std::string action;
    for (int i = 0; i < 20; i++) action += "h" + std::to_string(i) + "\na\nb\nc\n";
    d.put("ACTION.KOV", action);
    ASSERT_EQ(d.run(kovlift, args{"--yes"}).status, 0);
    // Every converted record and every line of the list changed since.
    std::string k = d.get("USERS.KOV");
    for (size_t at = 0; at < k.size(); at += records::v182::size) k[at + records::v182::linetext] = 'X';
    d.put("USERS.KOV", k);
    std::string a = d.get("ACTIONS.KOV");
    for (char& c : a)
        if (c == 'a') c = 'A';
    d.put("ACTIONS.KOV", a);
    result brief = d.run(kovlift, args{"--verify"}), all = d.run(kovlift, args{"--verify", "--verbose"});
    EXPECT_EQ(brief.status, 1);
    EXPECT_EQ(all.status, 1);
    auto count = [](const std::string& s, const std::string& part) {
        size_t n = 0;
        for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count(brief.out, " was dropped: "), 10u);
    EXPECT_THAT(brief.out, HasSubstr("... and 5 more dropped records (--verbose lists them all).\n"));
    EXPECT_EQ(count(brief.out, "): linetext from byte 0: "), 10u);
    EXPECT_THAT(brief.out, HasSubstr("... and 5 more differing records (--verbose lists them all).\n"));
    EXPECT_EQ(count(brief.out, "ACTIONS.KOV line "), 10u);
    EXPECT_THAT(brief.out, HasSubstr("... and 10 more differing lines of ACTIONS.KOV (--verbose lists them all).\n"));
    EXPECT_EQ(count(all.out, " was dropped: "), 15u);
    EXPECT_EQ(count(all.out, "): linetext from byte 0: "), 15u);
    EXPECT_EQ(count(all.out, "ACTIONS.KOV line "), 20u);
    EXPECT_THAT(all.out, Not(HasSubstr("--verbose lists them all")));
    for (const result* r : {&brief, &all}) {
        EXPECT_THAT(r->out, HasSubstr("USERS.KOV: 15 records; 0 alike (the conversion dates aside), 15 differ.\n"));
        EXPECT_THAT(r->out, HasSubstr("ACTIONS.KOV: 100 lines, 100 in the merge of ACTION.KOV and TALKTYPE.KOV; 20 differ.\n"));
    }
    // The check's report the same way.
    inst c;
    c.put("USERS.KOV", u);
    result checked = c.run(kovlift, args{"--check"});
    EXPECT_EQ(count(checked.out, " would be dropped: "), 10u);
    EXPECT_THAT(checked.out, HasSubstr("... and 5 more records to be dropped (--verbose lists them all).\n"));
    EXPECT_EQ(count(c.run(kovlift, args{"--check", "-v"}).out, " would be dropped: "), 15u);
    // A run takes it too; where its record lists them, standard error
    // points there and names none.
    result run = c.run(kovlift, args{"--verbose"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("kovlift: 15 of 30 records dropped for want of a short or long text; UPGRADE.LOG "
                                   "lists them\n"));
    EXPECT_THAT(run.err, Not(HasSubstr("dropped: record")));
}

// Sizes past what the format holds: USERS.OLD grown past 32767 records
// while the system ran, and an ACTIONS.KOV far larger than the merge (a
// sparse file), are read in bounded memory and told as differences.
TEST(Verify, AtTheEdgesOfTheSizes) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        converted(d, p);
        std::string old = d.get("USERS.OLD");
        std::string more = records::olds(p.size, 1);
        // Past the 32767th record, as a sparse file grows.
        uint64_t at = 32768 * (uint64_t)p.size;
        resize(d.path("USERS.OLD"), at);
        {
            std::ofstream f(d.path("USERS.OLD"), std::ios::binary | std::ios::app);
            f << more << more;
        }
        result r = d.run(p.exe, args{"--verify"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr("USERS.OLD has 3 records past the 32767th, which no conversion carries.\n"));
    }
    // A list of more entries than the slack past the merge's length: the
    // whole of ACTIONS.KOV, as the run left it, is read and alike.
    {
        inst d;
        std::string action;
        for (int i = 0; i < 600; i++) action += "h" + std::to_string(i) + "\na\nb\nc\n";
        d.put("USERS.KOV", records::v10x_user(0, true));
        d.put("ACTION.KOV", action);
        ASSERT_EQ(d.run(kovlift, args{"--yes"}).status, 0);
        result r = d.run(kovlift, args{"--verify"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr("ACTIONS.KOV: 3000 lines, 3000 in the merge of ACTION.KOV and TALKTYPE.KOV; 0 differ.\n"));
    }
    inst d;
    converted(d, liftprog());
    // 200 GiB, all but its first lines a hole: more than any memory holds.
    try {
        resize(d.path("ACTIONS.KOV"), uint64_t(200) << 30);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no file of 200 GiB with holes here (" << e.what() << "): skipped";
    }
    result r = d.run(kovlift, args{"--verify"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr(" bytes more, not read; 15 lines in the merge of ACTION.KOV and TALKTYPE.KOV; "));
}

// What it reports, whole, for kovlift after a run that dropped a user.
TEST(Verify, ReportsTheDroppedAndTheCounts) {
    inst d;
    converted(d, progs()[0]);
    result r = d.run(kovlift, args{"--verify"});
    EXPECT_EQ(r.out, liftbanner +
                         "\nVerify: USERS.KOV against the conversion of USERS.OLD; nothing is written.\n"
                         "USERS.OLD: 4 records of version 1.0x; the conversion keeps 3 and drops 1.\n"
                         "USERS.KOV: 3 records; 3 alike (the conversion dates aside), 0 differ.\n"
                         "Records are counted from 0.\n"
                         "Record 1 of USERS.OLD was dropped: shorttext \"user1\", longtext \"\".\n"
                         "ACTIONS.KOV: 15 lines, 15 in the merge of ACTION.KOV and TALKTYPE.KOV; 0 differ.\n"
                         "Verdict: the installation is the conversion of its old files.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A refused second run points to --verify.
TEST(Verify, TheRefusalPointsToIt) {
    for (const prog& p : progs()) {
        inst d;
        converted(d, p);
        result r = d.run(p.exe, p.yes);
        EXPECT_THAT(r.err, HasSubstr(std::string("'") + p.name + " --verify' compares USERS.KOV with USERS.OLD"));
    }
}

// A --merge-only cut off, alone or after a run cut off before its list
// took its place: the next run tells it, its commands finish it, and then
// the installation is the upgrade of its old files. Where the ACTIONS.NEW
// that stands is not the whole list (a second cut, while it was written)
// the advice is the merge again, never to put it in place.
TEST(MergeOnly, ACutOffMergeIsToldAndFinished) {
#ifdef _WIN32
    const std::string over = "move /y";
#else
    const std::string over = "mv";
#endif
    const std::string list = "NORMAL\r\nh1\r\na\r\nb\r\nc\r\n";
    const args merge{"--merge-only", "--yes"};
    // The killed call: the nth of its kind in the run's calls (-1: the
    // last). A --merge-only replaces the record first, then renames the
    // list it keeps (its first rename), then its own into its place.
    struct kill {
        os::call call;
        int nth;
    };
    struct cutcase {
        const char* name;
        std::optional<kill> run;    // the full run, answered Y
        std::optional<kill> only;   // a --merge-only after it (the full run answered N where it was not cut)
        std::string headline, advice;
        bool again;                 // the advice is the merge again
        std::string told;           // what --verify says of the record once it is finished
    };
    const std::string onlybyhand = "UPGRADE.LOG: a --merge-only was cut off; the steps it left were finished by hand.\n";
    const cutcase cases[] = {
        {"a --merge-only cut off before its list took its place", std::nullopt, kill{os::call::rename, 1},
         "An earlier --merge-only was cut off",
         "put it in place with: " + over + " ACTIONS.KOV ACTIONS.OLD, then: " + over +
             " ACTIONS.NEW ACTIONS.KOV, or run 'kovlift --merge-only' again\n",
         false, onlybyhand},
        {"the same, merged again", std::nullopt, kill{os::call::rename, 1}, "An earlier --merge-only was cut off",
         "or run 'kovlift --merge-only' again\n", true, ""},
        {"a --merge-only cut off once its list took its place", std::nullopt, kill{os::call::write, -1}, "", "", false,
         onlybyhand},
        {"a run cut off before its list, then a --merge-only while it wrote", kill{os::call::rename, 4},
         kill{os::call::write, 1}, "An earlier run was cut off before ACTIONS.KOV was replaced",
         "is not the whole list it wrote: build it again with: kovlift --merge-only\n", true,
         "UPGRADE.LOG: the run was cut off before its list took its place; a --merge-only after it placed one.\n"},
    };
    auto callof = [](const std::function<void(const inst&)>& lay, kill k, const args& a) {
        std::vector<os::call> calls = calllog(kovlift_faults, lay, a);
        long n = 0;
        for (long i = 0, left = k.nth; i < (long)calls.size(); i++)
            if (calls[(size_t)i] == k.call && (k.nth < 0 || --left == 0)) n = i + 1;
        return n;
    };
    for (const cutcase& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = [&](const inst& d) {
            d.put("USERS.KOV", records::v10x_user(0, true));
            d.put("ACTION.KOV", "h1\na\nb\nc\n");
            d.put("ACTIONS.KOV", "earlier\r\n");
            if (!c.run) {
                ASSERT_EQ(d.run(kovlift, "n").status, 0);
                return;
            }
            long n = callof(
                [](const inst& e) {
                    e.put("USERS.KOV", records::v10x_user(0, true));
                    e.put("ACTION.KOV", "h1\na\nb\nc\n");
                    e.put("ACTIONS.KOV", "earlier\r\n");
                },
                *c.run, {"--yes"});
            ASSERT_GT(n, 0);
            ASSERT_EQ(d.run(kovlift_faults, "", {"KOV_FAULT=" + std::to_string(n) + ":kill"}, {"--yes"}).status, 128 + 9);
        };
        long n = callof(first, *c.only, merge);
        ASSERT_GT(n, 0);
        inst d;
        first(d);
        ASSERT_EQ(d.run(kovlift_faults, "", {"KOV_FAULT=" + std::to_string(n) + ":kill"}, merge).status, 128 + 9);
        ASSERT_EQ(d.get("USERS.KOV").size(), 2048u);
        std::string before = d.snapshot();
        result r = d.run(kovlift, args{"--yes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(d.snapshot(), before);
        if (c.headline.empty()) {
            EXPECT_EQ(r.out, liftbanner + msg("USERS.KOV is already in the version 1.82 layout", "!!"));
        } else {
            EXPECT_EQ(r.out, liftbanner + msg(c.headline, "!!"));
            EXPECT_THAT(r.err, HasSubstr(c.advice));
            // Told by --verify as well, before it is finished.
            result v = d.run(kovlift, args{"--verify"});
            EXPECT_THAT(v.out, HasSubstr(" was cut off before ACTIONS.KOV was replaced; ACTIONS.NEW is its list, not "
                                         "in place.\n"));
            EXPECT_EQ(v.status, 1) << v.out;
            if (c.again) {
                EXPECT_EQ(d.run(kovlift, merge).status, 0);
            } else {
                std::filesystem::rename(d.path("ACTIONS.KOV"), d.path("ACTIONS.OLD"));
                std::filesystem::rename(d.path("ACTIONS.NEW"), d.path("ACTIONS.KOV"));
            }
        }
        EXPECT_EQ(d.get("ACTIONS.KOV"), list);
        // The list from before the upgrade kept, however it was finished.
        EXPECT_EQ(d.get("ACTIONS.OLD"), "earlier\r\n");
        EXPECT_FALSE(d.has("ACTIONS.NEW"));
        EXPECT_EQ(d.run(kovlift, args{"--yes"}).out, liftbanner + msg("USERS.KOV is already in the version 1.82 layout", "!!"));
        result v = d.run(kovlift, args{"--verify"});
        EXPECT_EQ(v.status, 0) << v.out;
        if (c.told.empty()) {
            EXPECT_THAT(v.out, Not(HasSubstr("UPGRADE.LOG: ")));
        } else {
            EXPECT_THAT(v.out, HasSubstr(c.told));
        }
    }
}

// The merge on its own: for a merge declined (or failed) in the run that
// converted the users; a converted installation and its record are no
// reason to refuse it, and the record learns of it.
TEST(MergeOnly, RedoesADeclinedMerge) {
    inst d;
    d.put("USERS.KOV", records::v10x_user(0, true));
    d.put("ACTION.KOV", "h1\na\nb\nc\n");
    d.put("ACTIONS.KOV", "earlier\r\n");
    result r = d.run(kovlift, "n");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(d.get("ACTIONS.KOV"), "earlier\r\n");
    std::string users = d.get("USERS.KOV"), old = d.get("USERS.OLD");

    // The check of it first, which writes nothing.
    std::string before = d.snapshot();
    result c = d.run(kovlift, args{"--merge-only", "--check"});
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_THAT(c.out, HasSubstr("Verdict: the run would succeed.\n"));
    EXPECT_EQ(d.snapshot(), before);

    result m = d.run(kovlift, args{"--merge-only", "--yes"});
    EXPECT_EQ(m.out, liftbanner + question + "Y\n" + building + actions(1) + "\nCan't open TALKTYPE.KOV!!\n\n");
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(d.get("ACTIONS.KOV"), "NORMAL\r\nh1\r\na\r\nb\r\nc\r\n");
    EXPECT_EQ(d.get("USERS.KOV"), users);
    EXPECT_EQ(d.get("USERS.OLD"), old);
    std::string log = d.get("UPGRADE.LOG"), date = log.substr(log.find("date: ") + 6, 10);
    EXPECT_THAT(log, EndsWith("state: done\r\nmerge-only: begun, ACTIONS.KOV\r\nmerge: wrote ACTIONS.KOV (1 entry), replacing the "
                              "earlier one, kept as ACTIONS.OLD, by "
                              "kovlift --merge-only on " + date + "\r\nmerge-only: done\r\n"));
    // --verify now holds ACTIONS.KOV against the merge.
    result v = d.run(kovlift, args{"--verify"});
    EXPECT_EQ(v.status, 0) << v.out;
    EXPECT_THAT(v.out, HasSubstr("ACTIONS.KOV: 5 lines, 5 in the merge"));
}

#ifndef _WIN32
// An UPGRADE.LOG that is a link: the merge's line is never written through
// it to the file it leads to.
// A record this run did not make is replaced, not changed: a backup made
// with hard links (cp -al) keeps the record as it was.
TEST(MergeOnly, ABackupOfHardLinksKeepsItsRecord) {
    inst d, backup;
    d.put("USERS.KOV", records::v10x_user(0, true));
    d.put("ACTION.KOV", "h1\na\nb\nc\n");
    d.put("ACTIONS.KOV", "earlier\r\n");
    ASSERT_EQ(d.run(kovlift, "n").status, 0);
    std::string record = d.get("UPGRADE.LOG"), owner = d.owner("UPGRADE.LOG");
    std::filesystem::create_hard_link(d.path("UPGRADE.LOG"), backup.path("UPGRADE.LOG"));
    result m = d.run(kovlift, args{"--merge-only", "--yes"});
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_THAT(d.get("UPGRADE.LOG"), testing::StartsWith(record));
    EXPECT_NE(d.get("UPGRADE.LOG"), record);
    EXPECT_EQ(d.owner("UPGRADE.LOG"), owner);
    EXPECT_EQ(backup.get("UPGRADE.LOG"), record);
    EXPECT_FALSE(d.has("UPGRADE.NEW"));
}

TEST(MergeOnly, NeverAddsToTheRecordThroughALink) {
    inst d, outside;
    d.put("USERS.KOV", records::v10x_user(0, true));
    d.put("ACTION.KOV", "h1\na\nb\nc\n");
    outside.put("record", "kov-upgrade record 1\r\nstate: done\r\n");
    d.symlink("UPGRADE.LOG", outside.path("record"));
    result r = d.run(kovlift, args{"--merge-only", "--yes"});
    EXPECT_EQ(outside.get("record"), "kov-upgrade record 1\r\nstate: done\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("kovlift: UPGRADE.LOG: "));
}
#endif

TEST(MergeOnly, OnlyKovliftTakesIt) {
    inst d;
    result r = d.run(kovhop, args{"--merge-only"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kovhop: unrecognized option '--merge-only'\nTry 'kovhop --help' for more information.\n");
    r = d.run(kovlift, args{"--merge-only", "--verify"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--verify takes neither --check nor --merge-only"));
}

#ifndef _WIN32
// Another run at work holds USERS.KOV: the merge waits for no one.
TEST(MergeOnly, RefusedWhileAnotherRunHoldsTheLock) {
    inst d;
    d.put("USERS.KOV", records::v10x_user(0, true));
    d.put("ACTION.KOV", "h1\na\nb\nc\n");
    int fd = open(d.path("USERS.KOV").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::string before = d.snapshot();
    result r = d.run(kovlift, args{"--merge-only", "--yes"});
    close(fd);
    EXPECT_EQ(r.out, liftbanner + msg("USERS.KOV is in use by another run", "!!"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.snapshot(), before);
}

// Runs prog with its standard output on fd; returns the status, and what
// it said on standard error in *err.
int runto(const char* exe, const args& a, int fd, std::string* err) {
    inst d;
    std::string errfile = d.dir + ".err";
    cmdline line(exe, a);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(d.dir.c_str()) != 0) _exit(126);
        dup2(fd, 1);
        dup2(open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execvp(line.argv[0], line.argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    std::FILE* f = std::fopen(errfile.c_str(), "r");
    err->clear();
    if (f) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, f)) err->append(buf, n);
        std::fclose(f);
    }
    std::remove(errfile.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Output that cannot be written is a failure where the output is the
// point; a reader that stopped early is none.
TEST(Output, ThatCannotBeWrittenIsAFailure) {
    struct outcase {
        const char* exe;
        args a;
        int failed;
    };
    const outcase cases[] = {
        {kovlift, {"--help"}, 1}, {kovhop, {"--version"}, 1}, {kovhop, {"--check"}, 1}, {kovlift, {"--verify"}, 2}};
    for (const outcase& c : cases) {
        SCOPED_TRACE(c.a[0]);
        int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        std::string err;
        int status = runto(c.exe, c.a, full, &err);
        close(full);
        EXPECT_EQ(status, c.failed);
        EXPECT_THAT(err, EndsWith(std::string(c.exe == kovlift ? "kovlift" : "kovhop") + ": write error: " +
                                  reasonof("enospc") + "\n"));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);  // the reader has gone
        status = runto(c.exe, c.a, fds[1], &err);
        close(fds[1]);
        EXPECT_THAT(err, Not(HasSubstr("write error")));
        if (c.a[0] == "--help" || c.a[0] == "--version") {
            EXPECT_EQ(status, 0);
        }
    }
}
#endif

}  // namespace

namespace {

// A board of a user or two, converted: too few records for the halves to
// tell, but every record is as its converter writes it, and --verify
// compares it.
TEST(Verify, ASmallBoardConverted) {
    for (const prog& p : progs())
        for (int n : {1, 2}) {
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(n) + " users");
            inst d;
            d.put("USERS.KOV", records::olds(p.size, n));
            ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
            result r = d.run(p.exe, args{"--verify"});
            // One is a record, not records, here and of USERS.OLD.
            std::string records = std::to_string(n) + (n == 1 ? " record" : " records");
            EXPECT_THAT(r.out, HasSubstr("USERS.OLD: " + records + " of version "));
            EXPECT_THAT(r.out, HasSubstr("USERS.KOV: " + records + "; " + std::to_string(n) + " alike"));
            if (p.size == 787) {
                EXPECT_THAT(r.out, HasSubstr("ACTIONS.KOV: 0 lines, 0 in the merge of ACTION.KOV and TALKTYPE.KOV; 0 "
                                             "differ.\n"));
            }
            EXPECT_EQ(r.status, 0) << r.out;
        }
}

}  // namespace

namespace {

// Bytes as --verify gives them: "0x00 0x41", the first eight of them.
std::string hexes(const std::string& b) {
    std::string s;
    for (size_t i = 0; i < b.size() && i < 8; i++) {
        char x[8];
        snprintf(x, sizeof x, "%s0x%02x", i ? " " : "", (unsigned char)b[i]);
        s += x;
    }
    return b.size() > 8 ? s + " ..." : s;
}

// A difference is told where it is: the record, the field, the offset and
// what each side holds there, whatever part of the record it lies in.
TEST(Verify, ShowsWhereARecordDiffers) {
    namespace v182 = records::v182;
    struct wherecase {
        const char* name;
        // Changes record 0 of USERS.KOV, as the run left it in u; returns
        // what --verify says of it after "Record 0 (USERS.OLD record 0): ".
        std::function<std::string(std::string& u)> change;
    };
    auto text = [](const std::string& u, size_t at, size_t w) {
        std::string t = u.substr(at, w);
        return t.substr(0, t.find('\0'));
    };
    const wherecase cases[] = {
        {"a byte after the zero of linetext",
         [&](std::string& u) {
             size_t z = text(u, v182::linetext, v182::linetext_w).size();
             u[v182::linetext + z + 3] = 'A';
             return "linetext byte " + std::to_string(z + 3) + " (after its zero): 0x00 in the conversion, 0x41 in USERS.KOV";
         }},
        {"the zero of linetext gone",
         [&](std::string& u) {
             std::string t = text(u, v182::linetext, v182::linetext_w);
             u[v182::linetext + t.size()] = '!';
             return "linetext from byte " + std::to_string(t.size()) + ": \"" + t + "\" in the conversion, \"" + t +
                    "!\" in USERS.KOV";
         }},
        {"a letter of longtext",
         [&](std::string& u) {
             std::string t = text(u, v182::longtext, v182::longtext_w);
             u[v182::longtext + 2] = 'X';
             std::string n = t;
             n[2] = 'X';
             return "longtext from byte 2: \"" + t + "\" in the conversion, \"" + n + "\" in USERS.KOV";
         }},
        {"the mark",
         [&](std::string& u) {
             std::string was = u.substr(v182::mark, 1);
             u[v182::mark] = (char)(was[0] ^ 0x10);
             return "mark byte 0: " + hexes(was) + " in the conversion, " + hexes(u.substr(v182::mark, 1)) +
                    " in USERS.KOV";
         }},
        {"three bytes of the reserve",
         [&](std::string& u) {
             place(u, 1500, "LLL");
             return std::string("bytes 1500 to 1502: 0x00 0x00 0x00 in the conversion, 0x4c 0x4c 0x4c in USERS.KOV");
         }},
        {"twenty bytes of the reserve: the first eight shown",
         [&](std::string& u) {
             place(u, 1500, std::string(20, 'L'));
             return "bytes 1500 to 1519: " + hexes(std::string(20, '\0')) + " in the conversion, " +
                    hexes(std::string(20, 'L')) + " in USERS.KOV";
         }},
        {"two bytes apart: from the first to the last",
         [&](std::string& u) {
             u[1500] = 'L';
             u[1502] = 'M';
             return std::string("bytes 1500 to 1502: 0x00 0x00 0x00 in the conversion, 0x4c 0x00 0x4d in USERS.KOV");
         }},
        {"a byte between two fields",
         [&](std::string& u) {
             u[v182::linetext - 1] = 'q';  // between shorttext and linetext
             return "byte " + std::to_string(v182::linetext - 1) + ": 0x00 in the conversion, 0x71 in USERS.KOV";
         }},
    };
    for (const prog& p : progs())
        for (const wherecase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            // Texts of a few letters, zero-padded in their fields; enough
            // records that the one changed leaves USERS.KOV in the new
            // layout.
            std::string old;
            for (int i = 0; i < 4; i++) old += p.size == 787 ? records::v10x_user(i, true) : records::v180wb_texts(i);
            d.put("USERS.KOV", old);
            ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
            std::string u = d.get("USERS.KOV");
            std::string said = c.change(u);
            d.put("USERS.KOV", u);
            result r = d.run(p.exe, args{"--verify"});
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_THAT(r.out, HasSubstr("\nRecord 0 (USERS.OLD record 0): " + said + ".\n"));
            EXPECT_THAT(r.out, HasSubstr("; 3 alike"));
        }
}

// After a forced run, the record says which layout was converted: the
// program of that layout compares USERS.OLD by it, and the other one
// names that program.
TEST(Verify, AfterAForcedRunByTheRecordsLayout) {
    for (const prog& p : progs()) {
        const prog& other = p.size == 787 ? progs()[1] : progs()[0];
        SCOPED_TRACE(std::string(p.name) + " --force on an installation of " + other.name);
        inst d;
        d.put("USERS.KOV", records::olds(other.size, 4));
        args forced = p.yes;
        forced.push_back("--force");
        ASSERT_EQ(d.run(p.exe, forced).status, 0);
        ASSERT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\nforced: "));
        result r = d.run(p.exe, args{"--verify"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr(std::string("USERS.OLD: ") + (p.size == 787 ? "5" : "3") + " records of version " +
                                     (p.size == 787 ? "1.0x" : "1.80wb") + "; "));
        EXPECT_THAT(r.out, Not(HasSubstr("compares it")));
        result o = d.run(other.exe, args{"--verify"});
        EXPECT_EQ(o.status, 2) << o.out;
        EXPECT_THAT(o.out, HasSubstr(std::string("USERS.OLD was converted as a version ") +
                                     (p.size == 787 ? "1.0x" : "1.80wb") + " user file, as UPGRADE.LOG says: '" +
                                     p.name + " --verify' compares it.\nVerdict: nothing was compared.\n"));
        // And it does compare: a user added since differs.
        d.put("USERS.KOV", d.get("USERS.KOV") + records::converted182(1));
        r = d.run(p.exe, args{"--verify"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr("USERS.KOV has 1 record more than the conversion.\n"));
    }
}

// What --verify did before anything here looked at it, and must still do:
// count the records past what the format holds, refuse to compare a
// USERS.KOV still in an old layout, and leave a USERS.OLD of the other
// version to that version's program.
TEST(Verify, TheEdgesItKeeps) {
    struct keepcase {
        const char* name;
        std::function<void(const inst&, const prog&)> change;  // after the run
        int status;
        std::function<std::string(const prog&)> says;
    };
    const keepcase cases[] = {
        {"USERS.KOV past the 32767th record",
         [](const inst& d, const prog&) { resize(d.path("USERS.KOV"), (32767 + 2) * (uint64_t)2048); }, 1,
         [](const prog&) {
             return std::string("USERS.KOV: 32767 records; 3 alike");
         }},
        {"USERS.KOV past the 32767th record: the records more",
         [](const inst& d, const prog&) { resize(d.path("USERS.KOV"), (32767 + 2) * (uint64_t)2048); }, 1,
         [](const prog&) {
             return std::string("USERS.KOV has 32764 records more than the conversion.\n"
                                "USERS.KOV has 2 records past the 32767th, which the format does not hold.\n");
         }},
        {"USERS.KOV put back as the old file",
         [](const inst& d, const prog&) { d.put("USERS.KOV", d.get("USERS.OLD")); }, 2,
         [](const prog&) {
             return std::string(
                 "Nothing to compare: USERS.KOV is not in the version 1.82 layout (not converted yet?).\n"
                 "Verdict: nothing was compared.\n");
         }},
        {"USERS.KOV an old file of whole 2048-byte records",
         [](const inst& d, const prog& p) { d.put("USERS.KOV", records::olds(p.size, p.size == 787 ? 2048 : 4)); }, 2,
         [](const prog&) {
             return std::string(
                 "Nothing to compare: USERS.KOV is not in the version 1.82 layout (not converted yet?).\n");
         }},
        {"USERS.OLD of the other version, the record gone",
         [](const inst& d, const prog& p) {
             std::filesystem::remove(d.path("UPGRADE.LOG"));
             d.put("USERS.OLD", records::olds(p.size == 787 ? 1024 : 787, 4));
         },
         2,
         [](const prog& p) {
             return p.size == 787 ? std::string("USERS.OLD is a version 1.80wb user file: 'kovhop --verify' compares it.\n")
                                  : std::string("USERS.OLD is a version 1.0x user file: 'kovlift --verify' compares it.\n");
         }},
    };
    for (const prog& p : progs())
        for (const keepcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            converted(d, p);
            c.change(d, p);
            result r = d.run(p.exe, args{"--verify"});
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            EXPECT_THAT(r.out, HasSubstr(c.says(p)));
        }
}

}  // namespace
