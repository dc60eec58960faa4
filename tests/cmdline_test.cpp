// The command line of both programs, and the check that writes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <span>

#include "options.h"
#include "records.h"
#include "seam.h"
#include "scene.h"
#include "texts.h"

namespace {

using namespace texts;
using records::place;
using records::v10x_user;
using records::v180wb_user;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

const std::string tryhelp_lift = "Try 'kovlift --help' for more information.\n";
const std::string tryhelp_hop = "Try 'kovhop --help' for more information.\n";

// Every command line that does not run: what it prints, its status, and a
// directory left exactly as it was (not even ACTIONS.KOV is made).
TEST(CommandLine, Table) {
    struct linecase {
        const char* prog;
        args a;
        std::string out;  // the beginning of standard output
        std::string err;  // the beginning of standard error
        int status;
    };
    const std::string liftusage = "Usage: kovlift [OPTION]... [DIR]\n", hopusage = "Usage: kovhop [OPTION]... [DIR]\n";
    const std::string liftversion = "kovlift (kov-upgrade) " KOV_VERSION "\n",
                      hopversion = "kovhop (kov-upgrade) " KOV_VERSION "\n";
    const linecase cases[] = {
        {kovlift, {"--help"}, liftusage, "", 0},
        {kovlift, {"-h"}, liftusage, "", 0},
        {kovlift, {"/?"}, liftusage, "", 0},
        {kovlift, {"--he"}, liftusage, "", 0},
        {kovlift, {"-n", "--help", "--frobnicate"}, liftusage, "", 0},
        {kovhop, {"--help"}, hopusage, "", 0},
        {kovlift, {"--version"}, liftversion, "", 0},
        {kovhop, {"-V"}, hopversion, "", 0},
        {kovlift, {"--frobnicate"}, "", "kovlift: unrecognized option '--frobnicate'\n" + tryhelp_lift, 2},
        {kovlift, {"-x"}, "", "kovlift: invalid option -- 'x'\n" + tryhelp_lift, 2},
        {kovlift, {"-nx"}, "", "kovlift: invalid option -- 'x'\n" + tryhelp_lift, 2},
        {kovhop, {"-y"}, "", "kovhop: invalid option -- 'y'\n" + tryhelp_hop, 2},
        {kovhop, {"--yes"}, "", "kovhop: unrecognized option '--yes'\n" + tryhelp_hop, 2},
        {kovlift, {"--help=all"}, "", "kovlift: option '--help' doesn't allow an argument\n" + tryhelp_lift, 2},
        {kovlift, {".", "other"}, "", "kovlift: extra operand 'other'\n" + tryhelp_lift, 2},
        {kovhop, {"nowhere"}, "", "kovhop: cannot enter 'nowhere': ", 2},
        {kovlift, {""}, "", "kovlift: cannot enter '': ", 2},
        {kovlift, {"--verify", "--merge-only"}, "", "kovlift: --verify takes neither --check nor --merge-only\n", 2},
        {kovhop, {"--verify", "-n"}, "", "kovhop: --verify takes no --check\n", 2},
        // --verbose goes with every mode.
        {kovlift, {"-v", "--merge-only", "--check"}, "\nKOVLIFT - Converts KOV v1.0x to v1.82\n", "", 0},
    };
    for (const linecase& c : cases) {
        std::string line;
        for (const std::string& w : c.a) line += " [" + w + "]";
        SCOPED_TRACE(std::string(c.prog == kovlift ? "kovlift" : "kovhop") + line);
        inst d;
        d.put("USERS.KOV", v10x_user(0, true));
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        std::string before = d.snapshot();
        result r = d.run(c.prog, c.a);
        EXPECT_THAT(r.out, StartsWith(c.out));
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_THAT(r.err, StartsWith(c.err));
        if (c.status == 2) {
            EXPECT_THAT(r.err, EndsWith(c.prog == kovlift ? tryhelp_lift : tryhelp_hop));
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(d.snapshot(), before);
    }
}

// --help fits the 80-column console the installations' operators have:
// a line of 80 would leave an empty one after it there.
TEST(CommandLine, HelpFitsTheConsole) {
    for (const char* exe : {kovlift, kovhop}) {
        inst d;
        result r = d.run(exe, args{"--help"});
        ASSERT_EQ(r.status, 0);
        size_t at = 0;
        for (size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
            EXPECT_LE(nl - at, 79u) << r.out.substr(at, nl - at);
        EXPECT_EQ(at, r.out.size()) << "the last line has no line end";
    }
}

// Each letter and each long name stands for one option: the parser takes
// the first row that matches, so a second would never be reached.
TEST(CommandLine, EachNameOneOption) {
    std::set<int> letters;
    std::set<std::string> names;
    for (const kov::option& o : std::span(kov::optiontable, kov::noptions)) {
        if (o.letter) {
            EXPECT_TRUE(letters.insert(o.letter).second) << "-" << (char)o.letter << " twice";
        }
        EXPECT_TRUE(names.insert(o.name).second) << "--" << o.name << " twice";
    }
}

// DIR: the run works there, as if started in it; "--" ends the options.
TEST(CommandLine, Directory) {
    inst here, there;
    there.put("USERS.KOV", v10x_user(0, true));
    there.put("ACTION.KOV", "h\na\nb\nc\n");
    there.put("TALKTYPE.KOV", "");
    there.put("-odd", "");
    result r = here.run(kovlift, args{"--yes", there.dir});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");  // a clean run says nothing there
    EXPECT_EQ(here.names(), "");
    EXPECT_EQ(there.names(), "-odd ACTION.KOV ACTIONS.KOV TALKTYPE.KOV UPGRADE.LOG USERS.KOV USERS.OLD");
    EXPECT_EQ(there.get("USERS.OLD"), v10x_user(0, true));

    inst odd;
    odd.mkdir("-dir");
    odd.put("-dir/USERS.KOV", v180wb_user(0));
    r = odd.run(kovhop, args{"--", "-dir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(odd.get("-dir/USERS.OLD"), v180wb_user(0));
}

// Started by a double click, the window stays until a key is pressed.
TEST(CommandLine, OwnWindowWaitsForAKey) {
    struct window : seam::wrap {
        window() : seam::wrap(os::native()) {}
        bool own = false;
        int keys = 0;
        std::string shown;
        bool ownconsole() override { return own; }
        int key(const char*) override { return ++keys, 'x'; }
        os::err out(const char* s, size_t n) override {
            shown.append(s, n);
            return 0;
        }
    };
    for (bool own : {false, true}) {
        window w;
        w.own = own;
        int status;
        {
            seam::use shown(w);
            status = kov::finish(3);
        }
        EXPECT_EQ(status, 3);
        EXPECT_EQ(w.keys, own ? 1 : 0);
        EXPECT_EQ(w.shown, own ? "Press any key to close this window." : "");
    }
}

// The writes counted by the test layer are the calls that change the
// disk, and no other: the table that says so is the one to trust.
TEST(Seam, WritingCalls) {
    using os::call;
    std::vector<std::string> writing;
    for (int c = 0; c < os::ncalls; c++)
        if (os::writes((call)c)) writing.push_back(os::callname((call)c));
    EXPECT_EQ(writing, (std::vector<std::string>{"create", "write", "reserve", "trim", "sync", "chown",
                                                 "chmod", "copyextra", "setacl", "remove", "rename", "replace", "link",
                                                 "syncdir"}));
}

// The heading lines of a manual page's OPTIONS section.
std::vector<std::string> manoptions(const std::string& page) {
    std::ifstream in(std::string(KOV_SOURCE_DIR) + "/man/" + page);
    std::vector<std::string> heads;
    bool inside = false, next = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(".SH", 0) == 0) inside = l == ".SH OPTIONS";
        if (!inside) continue;
        if (next) heads.push_back(l);
        next = l == ".TP";
    }
    return heads;
}

// The manual pages list the options the table holds, in its order, and
// no other.
TEST(CommandLine, ManualPagesListTheOptions) {
    for (bool merges : {true, false}) {
        std::vector<std::string> want;
        for (const kov::option& o : std::span(kov::optiontable, kov::noptions)) {
            if (kov::helpline(o, merges).empty()) continue;
            std::string name = "\\-\\-";  // roff's hyphens: \-
            for (const char* c = o.name; *c; c++) name += *c == '-' ? std::string("\\-") : std::string(1, *c);
            want.push_back(o.letter ? std::string(".BR \\-") + o.letter + " \", \" " + name : ".B " + name);
        }
        EXPECT_EQ(manoptions(merges ? "kovlift.1" : "kovhop.1"), want);
    }
}

}  // namespace
