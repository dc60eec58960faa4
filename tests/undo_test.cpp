// --undo: the upgrade taken back, ending where it began; what the system
// wrote since never lost unsaid; a cut undo finished by the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "progs.h"
#include "records.h"
#include "scene.h"
#include "seam.h"
#include "texts.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

std::string users(const prog& p, int n) { return records::olds(p.size, n); }

// Every name of the directory with its owner, bits and bytes: what the
// round trip must give back (times aside, which renames change).
std::string contents(const inst& d, const std::vector<std::string>& apart = {}) {
    std::istringstream names(d.names());
    std::string s, n;
    while (names >> n) {
        bool skip = false;
        for (const std::string& a : apart) skip = skip || a == n;
        if (!skip) s += n + " " + d.owner(n) + "\n" + d.get(n) + "\n";
    }
    return s;
}

// The record's date, which the console names.
std::string dateof(const std::string& log) {
    size_t at = log.find("date: ");
    return at == std::string::npos ? "" : log.substr(at + 6, 10);
}

// For every outcome an upgrade leaves, the directory after the upgrade and
// --undo is the one before it, but for UNDONE.LOG and what the upgrade
// itself deletes (each such row says so).
TEST(Undo, TheRoundTripEndsWhereItBegan) {
    struct tripcase {
        const char* name;
        const prog& p;
        std::function<void(const inst&)> lay;
        std::string answer;                // to the question, where kovlift asks
        std::vector<args> after;           // runs after the upgrade, before the undo
        std::vector<std::string> deleted;  // what the upgrade deletes for good
        args upgrade = {};
    };
    const prog &lift = liftprog(), &hop = hopprog();
    auto lists = [](const inst& d) {
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("TALKTYPE.KOV", "t\nd\ne\nf\n");
    };
    const tripcase cases[] = {
        {"the list replaced, kept as ACTIONS.OLD", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             lists(d);
             d.put("ACTIONS.KOV", "the operator's list\r\n");
         },
         "y", {}, {}},
        {"the list made", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             lists(d);
         },
         "", {}, {}},
        {"the merge declined", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             lists(d);
             d.put("ACTIONS.KOV", "the operator's list\r\n");
         },
         "n", {}, {}},
        {"the list kept for want of ACTION.KOV", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             d.put("ACTIONS.KOV", "the operator's list\r\n");
         },
         "y", {}, {}},
        {"a --merge-only after a declined merge", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             lists(d);
             d.put("ACTIONS.KOV", "the operator's list\r\n");
         },
         "n", {{"--merge-only", "--yes"}}, {}},
        {"a --merge-only after a list made", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             lists(d);
         },
         "", {{"--merge-only", "--yes"}}, {}},
        {"an earlier USERS.OLD and ACTIONS.OLD, which the upgrade deletes", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             lists(d);
             d.put("ACTIONS.KOV", "the operator's list\r\n");
             d.put("ACTIONS.OLD", "older still\r\n");
             d.put("USERS.OLD", "an earlier USERS.OLD");
         },
         "y", {}, {"USERS.OLD", "ACTIONS.OLD"}},
        {"kovhop", hop, [&](const inst& d) { d.put("USERS.KOV", users(hop, 3)); }, "", {}, {}},
        {"kovlift forced on a version 1.80wb file", lift,
         [&](const inst& d) { d.put("USERS.KOV", users(hop, 3)); }, "", {}, {}, {"--force", "--yes"}},
    };
    for (const tripcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        c.lay(d);
        std::string before = contents(d, c.deleted);
        result up = c.upgrade.empty() ? d.run(c.p.exe, c.answer) : d.run(c.p.exe, c.upgrade);
        ASSERT_EQ(up.status, 0) << up.out << up.err;
        for (const args& a : c.after) ASSERT_EQ(d.run(c.p.exe, a).status, 0);
        std::string log = d.get("UPGRADE.LOG");
        result u = d.run(c.p.exe, args{"--undo"});
        EXPECT_EQ(u.status, 0) << u.out << u.err;
        EXPECT_THAT(u.out, StartsWith(c.p.banner + "\nUndoing the upgrade of " + dateof(log) + "...\n\nDeleting "
                                                                                               "USERS.KOV...\nRenaming "
                                                                                               "USERS.OLD to USERS.KOV..."));
        EXPECT_THAT(u.out, EndsWith("\n\nUndone.  The installation is as it was before " + dateof(log) + ".\n\n"));
        EXPECT_EQ(contents(d, {"UNDONE.LOG"}), before);
        EXPECT_FALSE(d.has("UPGRADE.LOG"));
        // What was done and undone stays readable, and no run is refused
        // by it: the next upgrades afresh.
        EXPECT_EQ(d.get("UNDONE.LOG"), log + "undo: begun\r\nundo: done\r\n");
        result again = c.upgrade.empty() ? d.run(c.p.exe, c.answer) : d.run(c.p.exe, c.upgrade);
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_THAT(again.out, EndsWith(texts::alldone));
    }
}

// The console of an undo that restores the list, byte for byte.
TEST(Undo, TheConsoleOfAWholeUndo) {
    const prog& p = liftprog();
    inst d;
    d.put("USERS.KOV", users(p, 2));
    d.put("ACTION.KOV", "h\na\nb\nc\n");
    d.put("ACTIONS.KOV", "mine\r\n");
    ASSERT_EQ(d.run(p.exe, "y").status, 0);
    std::string date = dateof(d.get("UPGRADE.LOG"));
    result u = d.run(p.exe, args{"--undo"});
    EXPECT_EQ(u.out, p.banner + "\nUndoing the upgrade of " + date +
                         "...\n\nDeleting USERS.KOV...\nRenaming USERS.OLD to USERS.KOV...\nRenaming ACTIONS.OLD to "
                         "ACTIONS.KOV...\n\nUndone.  The installation is as it was before " +
                         date + ".\n\n");
    EXPECT_EQ(u.err, "");
    EXPECT_EQ(d.get("ACTIONS.KOV"), "mine\r\n");
}

// An installation the 1.82 system has used since: refused, naming what
// would be lost and nothing changed; --force takes it back all the same,
// saying so, and UNDONE.LOG keeps it.
TEST(Undo, ALivedInInstallationIsRefusedThenForced) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        bool lift = p.size == 787;
        inst d;
        d.put("USERS.KOV", users(p, 3));
        if (lift) d.put("ACTION.KOV", "h\na\nb\nc\n");
        ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
        // A user added, one changed, and a line of the list.
        std::string u = d.get("USERS.KOV");
        u[2048 + 100] ^= 1;
        d.put("USERS.KOV", u + u.substr(0, 2048));
        if (lift) d.put("ACTIONS.KOV", d.get("ACTIONS.KOV") + "NORMAL\r\nnew\r\nx\r\ny\r\nz\r\n");
        std::string lived = contents(d);
        result r = d.run(p.exe, args{"--undo"});
        EXPECT_EQ(r.out, p.banner + texts::msg("Can't undo", p.bang));
        EXPECT_EQ(r.status, 1);
        std::string name = p.name;
        EXPECT_THAT(r.err, HasSubstr(name + ": USERS.KOV: 1 record differs from the conversion and 1 was added since; "
                                            "undoing loses them\n"));
        if (lift) {
            EXPECT_THAT(r.err, HasSubstr(name + ": ACTIONS.KOV: 5 lines differ from the merge of ACTION.KOV and "
                                                "TALKTYPE.KOV; undoing loses them\n"));
        }
        EXPECT_THAT(r.err, EndsWith(name + ": '" + name + " --undo --force' takes the upgrade back all the same\n"));
        EXPECT_EQ(contents(d), lived);
        // The check says the same, and writes nothing.
        result c = d.run(p.exe, args{"--undo", "--check"});
        EXPECT_EQ(c.status, 1);
        EXPECT_THAT(c.out, HasSubstr("Verdict: the run would stop with \"Can't undo" + p.bang + "\".\n"));
        EXPECT_EQ(contents(d), lived);
        result f = d.run(p.exe, args{"--undo", "--force"});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
        EXPECT_THAT(f.err, HasSubstr("undone all the same, as --force asks\n"));
        EXPECT_EQ(d.get("USERS.KOV"), users(p, 3));
        EXPECT_THAT(d.get("UNDONE.LOG"),
                    HasSubstr("undo: forced: USERS.KOV: 1 record differs from the conversion and 1 was added "
                              "since\r\n"));
    }
}

// Each refusal: its reason and advice, the console's one line, status 1,
// nothing changed.
TEST(Undo, Refusals) {
    const prog &lift = liftprog(), &hop = hopprog();
    auto upgraded = [](const prog& p) {
        return [&p](const inst& d) {
            d.put("USERS.KOV", users(p, 3));
            if (p.size == 787) {
                d.put("ACTION.KOV", "h\na\nb\nc\n");
                d.put("ACTIONS.KOV", "mine\r\n");
            }
            ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
        };
    };
    struct refusecase {
        const char* name;
        const prog& p;
        std::function<void(const inst&)> lay;
        std::string said;  // on standard error
    };
    const refusecase cases[] = {
        {"no record", lift, [&](const inst& d) { d.put("USERS.KOV", users(lift, 3)); },
         "kovlift: UPGRADE.LOG: not there: no upgrade of this tool is recorded here\n"},
        {"undone already", lift,
         [&](const inst& d) {
             upgraded(lift)(d);
             ASSERT_EQ(d.run(lift.exe, args{"--undo"}).status, 0);
         },
         "kovlift: UPGRADE.LOG: not there, and UNDONE.LOG says its upgrade was undone already\n"},
        {"a record not of this tool", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             d.put("UPGRADE.LOG", "something else\r\n");
         },
         "kovlift: UPGRADE.LOG: not a record of this tool, and left as it is\n"},
        {"the other program's upgrade", hop, upgraded(lift),
         "kovhop: UPGRADE.LOG: kovlift 1.1.0 made this upgrade: 'kovlift --undo' takes it back\n"},
        {"USERS.OLD gone", hop,
         [&](const inst& d) {
             upgraded(hop)(d);
             std::filesystem::remove(d.path("USERS.OLD"));
         },
         "kovhop: USERS.OLD: not there: the users from before the upgrade are gone, and the upgrade cannot be taken "
         "back\n"},
        {"USERS.OLD not the file the upgrade kept", hop,
         [&](const inst& d) {
             upgraded(hop)(d);
             d.put("USERS.OLD", users(hop, 5));
         },
         "kovhop: USERS.OLD: 5 records of 1024 bytes, where UPGRADE.LOG says the upgrade read 3: it is not the file "
         "the upgrade kept\n"},
        {"ACTIONS.OLD gone", lift,
         [&](const inst& d) {
             upgraded(lift)(d);
             std::filesystem::remove(d.path("ACTIONS.OLD"));
         },
         "kovlift: ACTIONS.OLD: not there, where UPGRADE.LOG says the list from before the upgrade was kept under "
         "that name\n"},
        {"a run cut off before its renames", lift,
         [&](const inst& d) {
             d.put("USERS.KOV", users(lift, 3));
             d.put("UPGRADE.LOG", "kov-upgrade record 1\r\nprogram: kovlift 1.1.0\r\ndate: 2027-01-01\r\nstate: "
                                  "begun\r\n");
         },
         "put the record aside and run again: "},
    };
    for (const refusecase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        c.lay(d);
        std::string before = d.snapshot();
        result r = d.run(c.p.exe, args{"--undo"});
        EXPECT_EQ(r.out, c.p.banner + texts::msg("Can't undo", c.p.bang));
        EXPECT_THAT(r.err, HasSubstr(c.said));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(d.snapshot(), before);
    }
    // Wrong usage, before anything is looked at.
    inst d;
    result a = d.run(lift.exe, args{"--undo", "--merge-only"});
    EXPECT_EQ(a.err, "kovlift: --undo takes neither --merge-only nor --verify\nTry 'kovlift --help' for more "
                     "information.\n");
    EXPECT_EQ(a.status, 2);
    result b = d.run(hop.exe, args{"--undo", "--verify"});
    EXPECT_EQ(b.err, "kovhop: --undo takes no --verify\nTry 'kovhop --help' for more information.\n");
    EXPECT_EQ(b.status, 2);
}

// An undo killed at any step after its first line: the next run is refused
// as an undo cut off, naming the command; that command takes the steps
// left, and the directory ends where the upgrade began. The check of each
// agrees with it.
TEST(Undo, ACutAtEachStepIsFinishedByTheNextUndo) {
    const prog& p = liftprog();
    auto lay = [&](const inst& d) {
        d.put("USERS.KOV", users(p, 3));
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("ACTIONS.KOV", "mine\r\n");
    };
    inst first;
    lay(first);
    std::string before = contents(first);
    auto upgraded = [&](const inst& d) {
        lay(d);
        ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
    };
    std::vector<os::call> calls = calllog(p.faulty, upgraded, args{"--undo"});
    size_t from = 0;  // the record's "undo: begun", the first change
    for (size_t n = 0; n < calls.size() && !from; n++)
        if (calls[n] == os::call::create) from = n + 1;
    ASSERT_GT(from, 0u);
    int cut = 0;
    for (size_t n = from; n <= calls.size(); n++) {
        SCOPED_TRACE("killed at call " + std::to_string(n) + " (" + os::callname(calls[n - 1]) + ")");
        inst d;
        upgraded(d);
        result k = d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":kill"}, args{"--undo"});
        ASSERT_EQ(k.status, 128 + 9);
        std::string log = d.get("UPGRADE.LOG");
        if (log.find("undo: begun") != std::string::npos && log.find("undo: done") == std::string::npos) {
            cut++;
            std::string state = d.snapshot();
            result r = d.run(p.exe, p.yes);
            EXPECT_EQ(r.out, p.banner + texts::msg("An earlier undo was cut off", "!!"));
            EXPECT_THAT(r.err, HasSubstr("finish it with: kovlift --undo\n"));
            EXPECT_EQ(d.snapshot(), state);
            result c = d.run(p.exe, args{"--undo", "--check"});
            EXPECT_EQ(c.status, 0) << c.out;
            EXPECT_EQ(d.snapshot(), state);
        }
        // Past its last rename the undo is whole: a second one is refused,
        // naming UNDONE.LOG.
        result u = d.run(p.exe, args{"--undo"});
        EXPECT_EQ(u.status, d.has("UNDONE.LOG") && log == "<none>" ? 1 : 0) << u.out << u.err;
        EXPECT_EQ(contents(d, {"UNDONE.LOG"}), before);
        EXPECT_TRUE(d.has("UNDONE.LOG"));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GE(cut, 3) << "few kills fell inside the undo";
}

// Every call of an undo failing in turn: the undo says so (status 1, a
// reason) or gets it done; whatever it left, the next --undo ends where
// the upgrade began.
TEST(Undo, AFaultAtEachCallIsToldAndFinished) {
    const prog& p = hopprog();
    auto lay = [&](const inst& d) { d.put("USERS.KOV", users(p, 3)); };
    inst first;
    lay(first);
    std::string before = contents(first);
    auto upgraded = [&](const inst& d) {
        lay(d);
        ASSERT_EQ(d.run(p.exe).status, 0);
    };
    std::vector<os::call> calls = calllog(p.faulty, upgraded, args{"--undo"});
    for (size_t n = 1; n <= calls.size(); n++) {
        SCOPED_TRACE("eio at call " + std::to_string(n) + " (" + os::callname(calls[n - 1]) + ")");
        inst d;
        upgraded(d);
        result r = d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":eio"}, args{"--undo"});
        if (r.status != 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, HasSubstr(reasonof("eio"))) << r.out;
        }
        if (d.has("UPGRADE.LOG")) {
            result u = d.run(p.exe, args{"--undo"});
            EXPECT_EQ(u.status, 0) << r.out << r.err << "\n--- then:\n" << u.out << u.err;
        }
        EXPECT_EQ(contents(d, {"UNDONE.LOG"}), before);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace

namespace {

// Names in any case: the undo finds the installation's files as they are
// spelled, and names what it makes as they are.
TEST(Undo, NamesInAnyCase) {
    const prog& p = liftprog();
    inst d;
    d.put("users.kov", users(p, 3));
    d.put("action.kov", "h\na\nb\nc\n");
    d.put("actions.kov", "mine\r\n");
    std::string before = contents(d);
    ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
    EXPECT_EQ(d.names(), "action.kov actions.kov actions.old upgrade.log users.kov users.old");
    result u = d.run(p.exe, args{"--undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_EQ(contents(d, {"undone.log"}), before);
    EXPECT_EQ(d.names(), "action.kov actions.kov undone.log users.kov");
}

// An earlier ACTIONS.OLD that cannot be deleted: the list cannot be kept,
// so it is not placed; the users are, the record says the merge failed,
// and the operator's list stands.
TEST(Undo, AnEarlierActionsOldThatCannotGo) {
    const prog& p = liftprog();
    inst d;
    d.put("USERS.KOV", users(p, 2));
    d.put("ACTION.KOV", "h\na\nb\nc\n");
    d.put("ACTIONS.KOV", "mine\r\n");
    d.mkdir("ACTIONS.OLD");
    d.put("ACTIONS.OLD/inside", "x");
    result r = d.run(p.exe, p.yes);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, EndsWith("\nRenaming USERS.NEW to USERS.KOV...\nCan't write ACTIONS.KOV!!\n\n" + texts::alldone));
    EXPECT_THAT(r.err, HasSubstr("kovlift: ACTIONS.OLD: "));
    EXPECT_EQ(d.get("ACTIONS.KOV"), "mine\r\n");
    EXPECT_FALSE(d.has("ACTIONS.NEW"));
    EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("state: users replaced\r\nmerge: failed, ACTIONS.KOV kept\r\n"));
    // Nothing of the list to take back: the undo leaves it.
    result u = d.run(p.exe, args{"--undo"});
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_EQ(d.get("USERS.KOV"), users(p, 2));
    EXPECT_EQ(d.get("ACTIONS.KOV"), "mine\r\n");
}

}  // namespace
