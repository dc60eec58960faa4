// The action list merge, end to end: the real kovlift in a fresh directory.
#include <gtest/gtest.h>

#include "inst.h"

namespace {

const std::string banner =
    "\nKOVLIFT - Converts KOV v1.0x to v1.82\nBy Wendle, Korvane Software(TM)\n";
const std::string question = "\nACTIONS.KOV exists!  Overwrite (y/N)? ";
const std::string building = "\nBuilding ACTIONS.KOV...\n";
// With no USERS.KOV the user conversion stops at once, with status 0.
const std::string nousers =
    "Converting old style USERS.KOV:  0    \nCan't open USERS.KOV!!\n\n";

std::string upto(int n) {
    std::string s = field5(0);
    for (int i = 1; i <= n; i++) s += "\b\b\b\b\b" + field5(i);
    return s;
}

std::string actions(int n) {
    return "\nConverting old style ACTION.KOV  :  " + upto(n) + "\b\b\b\b\b" +
           std::to_string(n) + " Actions converted.\n";
}

std::string talktypes(int n) {
    return "Converting old style TALKTYPE.KOV:  " + upto(n) + "\b\b\b\b\b" +
           std::to_string(n) + " TalkTypes converted.\n";
}

std::string done(int n) {
    return "\nDone!  " + std::to_string(n) + " entries written to ACTIONS.KOV.\n\n";
}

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

void install(const inst& d, const lists& l) {
    d.put("ACTION.KOV", l.action);
    d.put("TALKTYPE.KOV", l.talktype);
}

TEST(Merge, CompleteWithoutActionsKov) {
    inst d;
    lists l = sample();
    install(d, l);
    result r = d.run(kovlift);
    EXPECT_EQ(r.out, banner + building + actions(12) + talktypes(3) + done(15) + nousers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("ACTIONS.KOV"), l.want);
    EXPECT_EQ(d.get("ACTION.KOV"), l.action);
}

// Every key but y and Y refuses; the echo is the key, capitalised when a to z.
TEST(Merge, TheQuestion) {
    struct keycase {
        const char* name;
        std::string input, echo;
        bool confirms;
    };
    const keycase keys[] = {
        {"y", "y", "Y", true},
        {"Y", "Y", "Y", true},
        {"n", "n", "N", false},
        {"N", "N", "N", false},
        {"Enter", "\r", "\r", false},
        {"Escape", "\x1b", "\x1b", false},
        {"arrow up", "\x1b[A", "\x1b", false},
        {"a digit", "7", "7", false},
        {"a high byte", "\xe4", "\xe4", false},
        {"no input at all", "", "", false},
    };
    for (const keycase& k : keys) {
        SCOPED_TRACE(k.name);
        inst d;
        lists l = sample();
        install(d, l);
        d.put("ACTIONS.KOV", "old content\r\n");
        result r = d.run(kovlift, k.input);
        std::string asked = banner + question + k.echo + "\n";
        if (k.confirms) {
            EXPECT_EQ(r.out, asked + building + actions(12) + talktypes(3) + done(15) + nousers);
            EXPECT_EQ(d.get("ACTIONS.KOV"), l.want);
        } else {
            EXPECT_EQ(r.out, asked + "\n" + nousers);
            EXPECT_EQ(d.get("ACTIONS.KOV"), "old content\r\n");
        }
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Merge, ActionsKovCannotBeOpened) {
    inst d;
    install(d, sample());
    d.mkdir("ACTIONS.KOV");
    result r = d.run(kovlift, "y");
    EXPECT_EQ(r.out, banner + question + "Y\n" + "\nCan't open ACTIONS.KOV!!\n\n" + nousers);
    EXPECT_EQ(r.status, 0);
}

TEST(Merge, ActionKovMissing) {
    inst d;
    d.put("TALKTYPE.KOV", sample().talktype);
    d.put("ACTIONS.KOV", "old");
    result r = d.run(kovlift, "Y");
    EXPECT_EQ(r.out, banner + question + "Y\n" + building + "\nCan't open ACTION.KOV!!\n\n" + nousers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("ACTIONS.KOV"), "");
}

TEST(Merge, TalktypeKovMissing) {
    inst d;
    lists l = sample();
    d.put("ACTION.KOV", l.action);
    result r = d.run(kovlift);
    EXPECT_EQ(r.out, banner + building + actions(12) + "\nCan't open TALKTYPE.KOV!!\n\n" + nousers);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("ACTIONS.KOV"), l.want.substr(0, l.want.find("TALKTYPE")));
}

TEST(Merge, ListsAreDirectories) {
    inst d;
    d.mkdir("ACTION.KOV");
    result r = d.run(kovlift);
    EXPECT_EQ(r.out, banner + building + "\nCan't open ACTION.KOV!!\n\n" + nousers);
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
        result r = d.run(kovlift);
        EXPECT_EQ(r.out, banner + building + actions(c.acts) + talktypes(c.talks) +
                             done(c.acts + c.talks) + nousers);
        EXPECT_EQ(d.get("ACTIONS.KOV"), c.want);
    }
}

// A full disk: the merge says so and the user conversion still runs.
TEST(Merge, WriteFailureAtClose) {
    POSIX_ONLY("/dev/full (the fault sweep fails these writes there)");
    inst d;
    install(d, sample());
    d.symlink("ACTIONS.KOV", "/dev/full");
    result r = d.run(kovlift, "y");
    EXPECT_EQ(r.out, banner + question + "Y\n" + building + actions(12) + talktypes(3) +
                         "\nCan't write ACTIONS.KOV!!\n\n" + nousers);
    EXPECT_EQ(r.status, 1);
}

// A list cut short by a read error is reported, not taken for a whole one.
TEST(Merge, ReadErrorOfAList) {
    POSIX_ONLY("/proc (the fault sweep fails these reads there)");
    inst d;
    d.symlink("ACTION.KOV", "/proc/self/clear_refs");  // opens, but reads fail
    d.put("TALKTYPE.KOV", sample().talktype);
    result r = d.run(kovlift);
    EXPECT_EQ(r.out, banner + building + "\nConverting old style ACTION.KOV  :  0    " +
                         "\nCan't read ACTION.KOV!!\n\n" + nousers);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.get("ACTIONS.KOV"), "");
}

TEST(Merge, WriteFailureInsideAList) {
    POSIX_ONLY("/dev/full (the fault sweep fails these writes there)");
    inst d;
    std::string big;
    for (int i = 0; i < 400; i++) big += "h\n" + std::string(250, 'a') + "\nb\nc\n";
    d.put("ACTION.KOV", big);
    d.put("TALKTYPE.KOV", sample().talktype);
    d.symlink("ACTIONS.KOV", "/dev/full");
    result r = d.run(kovlift, "y");
    const std::string fail = "\nCan't write ACTIONS.KOV!!\n\n" + nousers;
    ASSERT_GT(r.out.size(), fail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - fail.size()), fail);
    EXPECT_EQ(r.out.find("Actions converted"), std::string::npos);
    EXPECT_EQ(r.out.find("TALKTYPE"), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

}  // namespace
