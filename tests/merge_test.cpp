// The action list merge, end to end: the real kovlift in a fresh directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "records.h"
#include "scene.h"
#include "texts.h"

namespace {

using namespace texts;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

const std::string& banner = liftbanner;

// A source record and the entry it becomes.
std::string rec(const std::string& head, int i, const char* eol = "\r\n") {
    std::string s = head + eol;
    for (int k = 1; k <= 3; k++) s += "text " + std::to_string(i) + "." + std::to_string(k) + eol;
    return s;
}

std::string entry(const std::string& kind, const std::string& head, int i) {
    std::string s = kind + "\r\n" + head + "\r\n";
    for (int k = 1; k <= 3; k++) s += "text " + std::to_string(i) + "." + std::to_string(k) + "\r\n";
    return s;
}

struct lists {
    std::string action, talktype, want;
};

// 12 actions and 3 talk types, and the ACTIONS.KOV they make.
lists sample() {
    lists l;
    for (int i = 0; i < 12; i++) {
        l.action += rec("act" + std::to_string(i), i);
        l.want += entry("NORMAL", "act" + std::to_string(i), i);
    }
    for (int i = 0; i < 3; i++) l.talktype += rec("talk" + std::to_string(i), 100 + i, "\n");
    for (int i = 0; i < 3; i++) l.want += entry("TALKTYPE", "talk" + std::to_string(i), 100 + i);
    return l;
}

// One user, so that the run goes on to its end after the merge.
void putuser(const inst& d) { d.put("USERS.KOV", records::v10x_user(0, true)); }

void install(const inst& d, const lists& l) {
    d.put("ACTION.KOV", l.action);
    d.put("TALKTYPE.KOV", l.talktype);
    putuser(d);
}

TEST(Merge, CompleteWithoutActionsKov) {
    inst d;
    lists l = sample();
    install(d, l);
    result r = d.run(kovlift);
    EXPECT_EQ(r.out, banner + building + actions(12) + talktypes(3) + done(15) + oneuser());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("ACTIONS.KOV"), l.want);
    EXPECT_EQ(d.get("ACTION.KOV"), l.action);
    EXPECT_EQ(d.names(), "ACTION.KOV ACTIONS.KOV TALKTYPE.KOV UPGRADE.LOG USERS.KOV USERS.OLD");
    EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\nmerge: wrote ACTIONS.KOV (15 entries), a new file\r\n"));
}

// Every key but y and Y refuses; the echo is the key, capitalised when a to
// z, and nothing for a key that is no printable character.
TEST(Merge, TheQuestion) {
    struct keycase {
        const char* name;
        std::string input, echo;
        bool confirms;
        args a;
    };
    const keycase keys[] = {
        {"y", "y", "Y", true, {}},
        {"Y", "Y", "Y", true, {}},
        {"--yes answers without a key", "n", "Y", true, {"--yes"}},
        {"n", "n", "N", false, {}},
        {"N", "N", "N", false, {}},
        {"Enter", "\r", "", false, {}},
        {"Escape", "\x1b", "", false, {}},
        {"arrow up", "\x1b[A", "", false, {}},
        {"a digit", "7", "7", false, {}},
        {"a high byte", "\xe4", "", false, {}},
        {"no input at all", "", "", false, {}},
    };
    for (const keycase& k : keys) {
        SCOPED_TRACE(k.name);
        inst d;
        lists l = sample();
        install(d, l);
        d.put("ACTIONS.KOV", "old content\r\n");
        d.chmod("ACTIONS.KOV", 0604);
        result r = d.run(kovlift, k.input, {}, k.a);
        std::string asked = banner + question + k.echo + "\n";
        if (k.confirms) {
            EXPECT_EQ(r.out, asked + building + actions(12) + talktypes(3) + done(15) + oneuser());
            EXPECT_EQ(d.get("ACTIONS.KOV"), l.want);
#ifndef _WIN32
            // The new list keeps the old one's rights.
            EXPECT_EQ(d.owner("ACTIONS.KOV").substr(0, 4), "0604");
#endif
        } else {
            EXPECT_EQ(r.out, asked + "\n" + oneuser());
            EXPECT_EQ(d.get("ACTIONS.KOV"), "old content\r\n");
            // Declined, and so recorded: --merge-only can do it later.
            EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\nmerge: declined, ACTIONS.KOV kept\r\n"));
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(d.has("ACTIONS.NEW"));
    }
}

// The merge cannot begin: nothing of it is written, and ACTIONS.KOV stays.
TEST(Merge, ActionsKovCannotBeReplaced) {
    struct nocase {
        const char* name;
        std::function<void(const inst&)> lay;
        std::string reason;
    };
    const nocase cases[] = {
        {"a directory", [](const inst& d) { d.mkdir("ACTIONS.KOV"); }, "ACTIONS.KOV: "},
        // Opened first, as the merge begins: what the sources are does not
        // matter then.
        {"a directory, ACTION.KOV missing",
         [](const inst& d) {
             std::filesystem::remove(d.path("ACTION.KOV"));
             d.mkdir("ACTIONS.KOV");
         },
         "ACTIONS.KOV: "},
        {"a directory, ACTION.KOV of no whole entry and TALKTYPE.KOV missing",
         [](const inst& d) {
             d.put("ACTION.KOV", "h\na\n");
             std::filesystem::remove(d.path("TALKTYPE.KOV"));
             d.mkdir("ACTIONS.KOV");
         },
         "ACTIONS.KOV: "},
        {"USERS.KOV under another name",
         [](const inst& d) {
             d.put("ACTIONS.KOV", "the users");
             std::filesystem::remove(d.path("USERS.KOV"));
             d.symlink("USERS.KOV", "ACTIONS.KOV");
         },
         "ACTIONS.KOV: ACTIONS.KOV is USERS.KOV under another name"},
        {"a name that USERS.KOV leads to, under ACTIONS.NEW",
         [](const inst& d) {
             d.put("ACTIONS.KOV", "old");
             d.put("ACTIONS.NEW", "the users");
             std::filesystem::remove(d.path("USERS.KOV"));
             d.symlink("USERS.KOV", "ACTIONS.NEW");
         },
         "ACTIONS.NEW is USERS.KOV under another name"},
    };
    for (const nocase& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (std::string(c.name) != "a directory") continue;  // symbolic links need a privilege there
#endif
        inst d;
        install(d, sample());
        c.lay(d);
        std::string before = d.snapshot();
        result r = d.run(kovlift, "y");
        EXPECT_THAT(r.out, StartsWith(banner + question + "Y\n" + "\nCan't open ACTIONS.KOV!!\n\n"));
        EXPECT_THAT(r.out, Not(HasSubstr(building)));
        EXPECT_THAT(r.err, HasSubstr(c.reason));
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\nmerge: failed, ACTIONS.KOV kept\r\n"));
    }
}

TEST(Merge, ReadOnlyActionsKovIsKept) {
    if (root()) GTEST_SKIP() << "as root every file can be written: needs a user without that right";
    inst d;
    install(d, sample());
    d.put("ACTIONS.KOV", "old");
    d.chmod("ACTIONS.KOV", 0444);
    result r = d.run(kovlift, "y");
    EXPECT_EQ(r.out, banner + question + "Y\n" + "\nCan't open ACTIONS.KOV!!\n\n" + oneuser());
    EXPECT_EQ(d.get("ACTIONS.KOV"), "old");
    EXPECT_EQ(r.status, 1);
    // Without ACTION.KOV alike: the list could not have been written.
    std::filesystem::remove(d.path("UPGRADE.LOG"));
    std::filesystem::rename(d.path("USERS.OLD"), d.path("USERS.KOV"));
    std::filesystem::remove(d.path("ACTION.KOV"));
    r = d.run(kovlift, "y");
    EXPECT_EQ(r.out, banner + question + "Y\n" + "\nCan't open ACTIONS.KOV!!\n\n" + oneuser());
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\nmerge: failed, ACTIONS.KOV kept\r\n"));
}

// A missing list is no failure: it ends the merge where it stands, and
// what was merged so far is the new list. One that is there but cannot be
// read is refused before anything is written, the question included.
TEST(Merge, ListsThatCannotBeOpened) {
    lists l = sample();
    struct listcase {
        const char* name;
        std::function<void(const inst&)> lay;
        std::string out, actions;
        int status;
        std::string err;
    };
    const listcase cases[] = {
        // Without ACTION.KOV there is no list to make: the one there stays.
        {"ACTION.KOV missing", [&](const inst& d) { d.put("TALKTYPE.KOV", l.talktype); },
         building + "\nCan't open ACTION.KOV!!\n\n" + oneuser(), "earlier\r\n", 0,
         "kovlift: ACTION.KOV: " + reasonof("enoent")},
        {"ACTION.KOV a directory", [&](const inst& d) { d.mkdir("ACTION.KOV"); }, "\nCan't open ACTION.KOV!!\n\n",
         "earlier\r\n", 1, "kovlift: ACTION.KOV: "},
        {"TALKTYPE.KOV missing", [&](const inst& d) { d.put("ACTION.KOV", l.action); },
         building + actions(12) + "\nCan't open TALKTYPE.KOV!!\n\n" + oneuser(),
         l.want.substr(0, l.want.find("TALKTYPE")), 0, "kovlift: TALKTYPE.KOV: " + reasonof("enoent")},
        {"TALKTYPE.KOV a directory",
         [&](const inst& d) {
             d.put("ACTION.KOV", l.action);
             d.mkdir("TALKTYPE.KOV");
         },
         "\nCan't open TALKTYPE.KOV!!\n\n", "earlier\r\n", 1, "kovlift: TALKTYPE.KOV: "},
    };
    for (const listcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        c.lay(d);
        putuser(d);
        d.put("ACTIONS.KOV", "earlier\r\n");
        std::string before = d.snapshot();
        result r = d.run(kovlift, "", {}, {"--yes"});
        std::string asked = question + "Y\n";
        EXPECT_EQ(r.out, banner + (c.status ? "" : asked) + c.out);
        EXPECT_EQ(d.get("ACTIONS.KOV"), c.actions);
        EXPECT_FALSE(d.has("ACTIONS.NEW"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, StartsWith(c.err));
        if (c.status) {
            EXPECT_EQ(d.snapshot(), before);
        }
    }
}

// A merge that made no list: the record names the list that was missing,
// records none of the lines it would have cut, and a declined one says on
// standard error what builds the list later.
TEST(Merge, WhatTheRecordSaysOfAListNotMade) {
    const std::string longline(300, 'x');
    struct keptcase {
        const char* name;
        std::string action;  // "" for none
        bool talktype;
        std::string key, out, line, err;
    };
    const keptcase cases[] = {
        {"ACTION.KOV missing", "", true, "y", question + "Y\n" + building + "\nCan't open ACTION.KOV!!\n\n",
         "merge: ACTION.KOV missing, ACTIONS.KOV kept", "kovlift: ACTION.KOV: " + reasonof("enoent") + "\n"},
        {"ACTION.KOV of no whole entry, TALKTYPE.KOV missing", "h\n" + longline + "\n", false, "y",
         question + "Y\n" + building + actions(0) + "\nCan't open TALKTYPE.KOV!!\n\n",
         "merge: TALKTYPE.KOV missing, ACTIONS.KOV kept",
         "kovlift: ACTION.KOV: the last 2 lines make no whole record and are not converted\n"
         "kovlift: TALKTYPE.KOV: " + reasonof("enoent") + "\n"},
        {"declined", "h\n" + longline + "\nb\nc\n", true, "n", question + "N\n\n",
         "merge: declined, ACTIONS.KOV kept",
         "kovlift: ACTIONS.KOV kept; 'kovlift --merge-only' builds it from the lists\n"},
    };
    for (const keptcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        if (!c.action.empty()) d.put("ACTION.KOV", c.action);
        if (c.talktype) d.put("TALKTYPE.KOV", sample().talktype);
        d.put("ACTIONS.KOV", "earlier\r\n");
        putuser(d);
        // The check, which answers Y, foresees no cut of a list kept.
        if (c.key == "y") {
            result k = d.run(kovlift, args{"--check"});
            EXPECT_EQ(k.status, 0) << k.out;
            EXPECT_THAT(k.out, Not(HasSubstr(" would be cut to ")));
            EXPECT_THAT(k.out, Not(HasSubstr(" would be left out")));
        }
        result r = d.run(kovlift, c.key);
        EXPECT_EQ(r.out, banner + c.out + oneuser());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(d.get("ACTIONS.KOV"), "earlier\r\n");
        std::string log = d.get("UPGRADE.LOG");
        EXPECT_THAT(log, HasSubstr("\r\n" + c.line + "\r\n"));
        EXPECT_THAT(log, Not(HasSubstr("\r\ncut: ")));
        EXPECT_THAT(log, Not(HasSubstr("\r\nleft out: ")));
    }
}

// --merge-only cuts what a full run cuts, says so on standard error as a
// full run does, and its record lines say which lines it cut; without a
// record of ours standard error names them itself.
TEST(Merge, MergeOnlyToldItsCuts) {
    const std::string action = "h\n" + std::string(300, 'x') + "\nb\nc\n";
    struct onlycase {
        const char* name;
        bool recorded;  // an upgrade's record there, which a declined merge left
        std::string err, added;
    };
    const onlycase cases[] = {
        {"beside the record of the upgrade", true, "kovlift: 1 list line was cut to its field; UPGRADE.LOG lists them\n",
         "merge-only: begun, ACTIONS.KOV\r\ncut: ACTION.KOV line 2, to 254 characters\r\nmerge: wrote ACTIONS.KOV (1 "
         "entry), replacing the earlier one, kept as ACTIONS.OLD, by kovlift --merge-only on "},
        {"without a record", false,
         "kovlift: 1 list line was cut to its field:\nkovlift: cut: ACTION.KOV line 2, to 254 characters\n", ""},
    };
    for (const onlycase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("ACTION.KOV", action);
        d.put("TALKTYPE.KOV", "");
        d.put("ACTIONS.KOV", "earlier\r\n");
        putuser(d);
        std::string log;
        if (c.recorded) {
            ASSERT_EQ(d.run(kovlift, "n").status, 0);
            log = d.get("UPGRADE.LOG");
        }
        result r = d.run(kovlift, "", {}, {"--merge-only", "--yes"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(d.get("ACTIONS.KOV"), "NORMAL\r\nh\r\n" + std::string(254, 'x') + "\r\nb\r\nc\r\n");
        if (c.recorded) {
            std::string now = d.get("UPGRADE.LOG");
            EXPECT_EQ(now.substr(0, log.size()), log);
            EXPECT_THAT(now.substr(log.size()), StartsWith(c.added));
        } else {
            EXPECT_FALSE(d.has("UPGRADE.LOG"));
        }
    }
}

// Every line that tells of a cut gives the length the line was cut to:
// a head line its field's, 9 or 8, a text line 254 or 253.
TEST(Merge, CutsSayTheLengthCutTo) {
    struct cutcase {
        const char* name;
        std::string action, talktype, where;
        int to;
    };
    const cutcase cases[] = {
        {"a head line of ACTION.KOV", "supercalifragilistic\na\nb\nc\n", "", "ACTION.KOV line 1", 9},
        {"a head line of TALKTYPE.KOV", "h\na\nb\nc\n", "whisperingloudly\na\nb\nc\n", "TALKTYPE.KOV line 1", 8},
        {"a text line of ACTION.KOV", "h\na\n" + std::string(300, 'a') + "\nc\n", "", "ACTION.KOV line 3", 254},
        {"a text line of TALKTYPE.KOV", "h\na\nb\nc\n", "t\na\nb\n" + std::string(300, 't') + "\n",
         "TALKTYPE.KOV line 4", 253},
    };
    for (const cutcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("ACTION.KOV", c.action);
        d.put("TALKTYPE.KOV", c.talktype);
        putuser(d);
        std::string to = std::to_string(c.to) + " characters";
        result k = d.run(kovlift, args{"--check"});
        EXPECT_THAT(k.out, HasSubstr("\n" + c.where + " would be cut to " + to + ".\n"));
        result r = d.run(kovlift);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "kovlift: 1 list line was cut to its field; UPGRADE.LOG lists them\n");
        EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\ncut: " + c.where + ", to " + to + "\r\n"));
        // What the list holds is what the lines say.
        std::string list = d.get("ACTIONS.KOV");
        std::string field = c.to < 200 ? std::string(c.name).find("ACTION.KOV") != std::string::npos
                                             ? "\r\nsupercali\r\n"
                                             : "\r\nwhisperi\r\n"
                                       : "\r\n" + std::string((size_t)c.to, c.to == 254 ? 'a' : 't') + "\r\n";
        EXPECT_THAT(list, HasSubstr(field));
    }
}

// Where a file cannot be opened, the console names that file, as standard
// error does: at few descriptors, without an ACTIONS.KOV, the list the new
// one is modelled on is ACTION.KOV, and it is ACTION.KOV that fails.
TEST(Merge, TheConsoleNamesTheFileThatFailed) {
#if defined(_WIN32) || defined(KOV_EMULATOR) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the descriptor limit is set with setrlimit, and the sanitizers and emulators take descriptors "
                    "of their own";
#else
    int failed = 0;
    for (int n : {4, 5, 6}) {
        SCOPED_TRACE(std::to_string(n) + " descriptors");
        inst d;
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        putuser(d);
        result r = d.run(kovlift, "", {"KOV_TEST_NOFILE=" + std::to_string(n)}, {"--yes"});
        for (size_t at = r.out.find("Can't open "); at != std::string::npos; at = r.out.find("Can't open ", at + 1)) {
            std::string name = r.out.substr(at + 11, r.out.find("!!", at) - at - 11);
            EXPECT_THAT(r.err, HasSubstr("kovlift: " + name + ": ")) << r.out;
            failed++;
        }
    }
    EXPECT_GT(failed, 0);
#endif
}

// How the lines of a list become the fields of an entry.
TEST(Merge, Fields) {
    const std::string n254(254, 'n'), n253(253, 't');
    struct fieldcase {
        const char* name;
        std::string action, talktype, want;
        int acts, talks;
    };
    const fieldcase cases[] = {
        {"both empty", "", "", "", 0, 0},
        {"lf and crlf alike", "h\na\nb\nc\n", "h\r\na\r\nb\r\nc\r\n",
         "NORMAL\r\nh\r\na\r\nb\r\nc\r\nTALKTYPE\r\nh\r\na\r\nb\r\nc\r\n", 1, 1},
        {"last line without lf", "h\na\nb\nc", "",
         "NORMAL\r\nh\r\na\r\nb\r\nc\r\n", 1, 0},
        {"trailing lines ignored", "h\na\nb\nc\nx\ny\nz\n", "h\nq\n",
         "NORMAL\r\nh\r\na\r\nb\r\nc\r\n", 1, 0},
        {"ctrl-z ends the data", "h\na\nb\nc\x1a\nh2\na\nb\nc\n", "",
         "NORMAL\r\nh\r\na\r\nb\r\nc\r\n", 1, 0},
        {"empty lines", "\n\n\n\n", "", "NORMAL\r\n\r\n\r\n\r\n\r\n", 1, 0},
        {"zero byte ends the text", std::string("he\0ad\na\0\nb\nc\n", 13), "",
         "NORMAL\r\nhe\r\na\r\nb\r\nc\r\n", 1, 0},
        {"longest lines read whole",
         "123456789\r\n" + n254 + "\r\nb\nc\n", "12345678\r\n" + n253 + "\r\nb\nc\n",
         "NORMAL\r\n123456789\r\n" + n254 + "\r\nb\r\nc\r\nTALKTYPE\r\n12345678\r\n" + n253 +
             "\r\nb\r\nc\r\n",
         1, 1},
        {"longer lines cut, records stay aligned",
         "1234567890\n" + n254 + "xyz\nb\nc\nh\na\nb\nc\n",
         "123456789\n" + n253 + "9\nb\nc\n",
         "NORMAL\r\n123456789\r\n" + n254 + "\r\nb\r\nc\r\nNORMAL\r\nh\r\na\r\nb\r\nc\r\n" +
             "TALKTYPE\r\n12345678\r\n" + n253 + "\r\nb\r\nc\r\n",
         2, 1},
    };
    for (const fieldcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("ACTION.KOV", c.action);
        d.put("TALKTYPE.KOV", c.talktype);
        putuser(d);
        result r = d.run(kovlift);
        EXPECT_EQ(r.out, banner + building + actions(c.acts) + talktypes(c.talks) +
                             done(c.acts + c.talks) + oneuser());
        EXPECT_EQ(d.get("ACTIONS.KOV"), c.want);
    }
}

// A list made where there was none, or kept as ACTIONS.OLD where there
// was: either way it is in place durably before the record says so; a
// sync of the directory that fails then is a failure, said, and the record
// says no more than the users.
TEST(Merge, APlacedListIsMadeDurable) {
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier list kept" : "a new file");
        auto lay = [&](const inst& d) {
            d.put("ACTION.KOV", "h\na\nb\nc\n");
            if (earlier) d.put("ACTIONS.KOV", "earlier\r\n");
            d.put("USERS.KOV", records::v10x_user(0, true));
        };
        // The first sync of the directory after the list's last rename.
        std::vector<os::call> log = calllog(kovlift_faults, lay, {"--yes"});
        size_t placed = 0;
        for (size_t i = 0; i < log.size(); i++)
            if (log[i] == os::call::rename || log[i] == os::call::replace) placed = i;
        long n = 0;
        for (size_t i = placed; i < log.size() && !n; i++)
            if (log[i] == os::call::syncdir) n = (long)i + 1;
        ASSERT_GT(n, 0);
        inst d;
        lay(d);
        result r = d.run(kovlift_faults, "", {"KOV_FAULT=" + std::to_string(n) + ":eio"}, {"--yes"});
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.out, HasSubstr("\nCan't write ACTIONS.KOV!!\n\n"));
        EXPECT_THAT(r.err, HasSubstr("kovlift: ACTIONS.KOV: " + reasonof("eio")));
        EXPECT_EQ(d.get("ACTIONS.KOV"), "NORMAL\r\nh\r\na\r\nb\r\nc\r\n");
        EXPECT_THAT(d.get("UPGRADE.LOG"), EndsWith("state: users replaced\r\n"));
    }
}

// A write or read that fails in the middle of the merge: the earlier
// ACTIONS.KOV stays exactly as it was, no ACTIONS.NEW is left, the merge
// says why, and the user conversion still runs. A failure once the new list
// is in place is said too, and the record tells which list stands.
TEST(Merge, FailuresLeaveTheEarlierList) {
    std::string big;
    for (int i = 0; i < 400; i++) big += "h" + std::to_string(i) + "\n" + std::string(250, 'a') + "\nb\nc\n";
    auto lay = [&](const inst& d) {
        d.put("ACTION.KOV", big);  // spans many read blocks
        d.put("TALKTYPE.KOV", sample().talktype);
        d.put("ACTIONS.KOV", "earlier\r\n");
        d.put("USERS.KOV", records::v10x_user(0, true));
    };
    struct failcase {
        const char* name;
        os::call call;
        int nth;
        std::string error, message, reason;
        bool replaced = false;
        bool written = false;  // the list was whole: the merge said it was done
        std::string tail = "";  // how the record ends, where the failure came once the users were replaced
    };
    const std::string rename2 = "\nRenaming USERS.NEW to USERS.KOV...";
    const failcase cases[] = {
        {"full disk in the middle of a list", os::call::write, 1, "enospc", "\nCan't write ACTIONS.KOV!!\n\n",
         "kovlift: ACTIONS.NEW: "},
        {"the sync of the new list", os::call::sync, 1, "eio", "\nCan't write ACTIONS.KOV!!\n\n",
         "kovlift: ACTIONS.KOV: "},
        // Renames: the record's, the users' two, the earlier list's (kept
        // as ACTIONS.OLD, and put back where the new one cannot follow),
        // the new list's.
        {"keeping the earlier list", os::call::rename, 4, "eio", rename2 + "\nCan't write ACTIONS.KOV!!\n\n" + alldone,
         "kovlift: ACTIONS.KOV to ACTIONS.OLD: ", false, true,
         "state: users replaced\r\nmerge: failed, ACTIONS.KOV kept\r\nstate: done\r\n"},
        {"putting it in place", os::call::rename, 5, "eio", rename2 + "\nCan't write ACTIONS.KOV!!\n\n" + alldone,
         "kovlift: ACTIONS.NEW to ACTIONS.KOV: ", false, true,
         "state: users replaced\r\nmerge: failed, ACTIONS.KOV kept\r\nstate: done\r\n"},
        {"a read error in the middle of a record", os::call::read, 2, "eio", "\nCan't read ACTION.KOV!!\n\n",
         "kovlift: ACTION.KOV: "},
        {"the directory sync of the new list's name", os::call::syncdir, 1, "eio", "\nCan't write ACTIONS.KOV!!\n\n",
         "kovlift: ACTIONS.KOV: "},
        // The second is the record's, the third the users' renames'.
        {"the directory sync once it is in place", os::call::syncdir, 4, "eio",
         rename2 + "\nCan't write ACTIONS.KOV!!\n\n" + alldone, "kovlift: ACTIONS.KOV: ", true, true,
         "state: begun\r\nstate: users replaced\r\n"},
    };
    // The merge reads the lists a second time, after the examination: its
    // calls are the ones after the first file it creates.
    std::vector<os::call> log = calllog(kovlift_faults, lay, {"--yes"});
    long merge = std::find(log.begin(), log.end(), os::call::create) - log.begin();
    for (const failcase& c : cases) {
        SCOPED_TRACE(c.name);
        long n = 0;
        for (long i = merge, k = c.nth; i < (long)log.size() && !n; i++)
            if (log[(size_t)i] == c.call && --k == 0) n = i + 1;
        ASSERT_GT(n, 0);
        inst d;
        lay(d);
        result r = d.run(kovlift_faults, "", {"KOV_FAULT=" + std::to_string(n) + ":" + c.error}, {"--yes"});
        EXPECT_THAT(r.out, HasSubstr(c.message));
        EXPECT_THAT(r.err, HasSubstr(c.reason));
        if (c.written) {
            EXPECT_THAT(r.out, HasSubstr("\nDone!  "));
        } else {
            EXPECT_THAT(r.out, Not(HasSubstr("\nDone!  ")));
        }
        EXPECT_THAT(r.out, HasSubstr(alldone));  // the users are converted all the same
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(d.has("ACTIONS.NEW"));
        if (!c.tail.empty()) {
            EXPECT_THAT(d.get("UPGRADE.LOG"), EndsWith(c.tail));
        }
        if (c.replaced) {
            EXPECT_THAT(d.get("ACTIONS.KOV"), StartsWith("NORMAL\r\nh0\r\n"));
            EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\nmerge: wrote ACTIONS.KOV (403 entries), replacing the earlier one, kept as ACTIONS.OLD\r\n"));
        } else {
            EXPECT_EQ(d.get("ACTIONS.KOV"), "earlier\r\n");
            EXPECT_FALSE(d.has("ACTIONS.OLD"));
            EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("\r\nmerge: failed, ACTIONS.KOV kept\r\n"));
        }
    }
    // A read error while the list is examined, before anything is written:
    // refused, and not a byte of the installation changed.
    long n = callno(kovlift_faults, lay, os::call::read, 2, {"--yes"});
    ASSERT_GT(n, 0);
    ASSERT_LT(n, merge);
    inst d;
    lay(d);
    std::string before = d.snapshot();
    result r = d.run(kovlift_faults, "", {"KOV_FAULT=" + std::to_string(n) + ":eio"}, {"--yes"});
    EXPECT_EQ(r.out, banner + "\nCan't open ACTION.KOV!!\n\n");
    EXPECT_EQ(r.err, "kovlift: ACTION.KOV: " + reasonof("eio") + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.snapshot(), before);
}

}  // namespace
