// The command line of both programs, and the check that writes nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "options.h"
#include "seam.h"
#include "scene.h"
#include "texts.h"

namespace {

using namespace texts;

bool startswith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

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
        EXPECT_TRUE(startswith(r.out, c.out)) << r.out;
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_TRUE(startswith(r.err, c.err)) << r.err;
        if (c.status == 2) {
            EXPECT_TRUE(r.err.size() >= tryhelp_lift.size() - 1 && r.err.find("--help' for more") != std::string::npos);
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(d.snapshot(), before);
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
    EXPECT_EQ(there.names(), "-odd ACTION.KOV ACTIONS.KOV TALKTYPE.KOV USERS.KOV USERS.OLD");
    EXPECT_EQ(there.get("USERS.OLD"), v10x_user(0, true));

    inst odd;
    odd.mkdir("-dir");
    odd.put("-dir/USERS.KOV", v180wb_user(0));
    r = odd.run(kovhop, args{"--", "-dir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(odd.get("-dir/USERS.OLD"), v180wb_user(0));
}

std::string withoutspace(const std::string& out) {
    // The free space is the machine's: the line is there, its figures vary.
    size_t at = out.find("Free space: ");
    if (at == std::string::npos) return out + "<no free space line>";
    return out.substr(0, at) + out.substr(out.find('\n', at) + 1);
}

void lay_checked(const inst& d) {
    std::string u = v10x_user(0, true) + v10x_user(1, false) + v10x_user(2, true) + v10x_user(3, true) +
                    v10x_user(4, true);
    place(u, 787 * 1, std::string(5, '\0'));             // record 1: no shorttext either
    place(u, 787 * 2 + 57, std::string(70, 'l'));         // record 2: linetext over its slot
    place(u, 787 * 3 + 127 + 165 * 2, "a long label!!!");  // record 3: a label over its slot
    place(u, 787 * 4, std::string("   \0", 4));           // record 4: shorttext of blanks
    place(u, 787 * 4 + 15, std::string("Tab\there \"quoted\"\0", 18));
    d.put("USERS.KOV", u);
    d.put("ACTION.KOV", "h1\na\nb\nc\nh2\n" + std::string(300, 'x') + "\nb\nc\n");
    d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
    d.put("ACTIONS.KOV", "earlier");
    d.put("USERS.OLD", "earlier");
    d.put("USERS.NEW", "stale");
}

TEST(Check, ReportsWhatARunWouldDo) {
    inst d;
    lay_checked(d);
    std::string before = d.snapshot();
    result r = d.run(kovlift, args{"--check"});
    EXPECT_EQ(withoutspace(r.out),
              liftbanner +
                  "\nCheck only: nothing is written, renamed or deleted.\n"
                  "USERS.KOV: 3935 bytes, 5 records of 787 bytes; the limit is 32767 records.\n"
                  "Layout: version 1.0x.\n"
                  "Record 1 would be dropped: shorttext \"\", longtext \"\".\n"
                  "Record 2: linetext would be cut to 62 characters.\n"
                  "Record 3: group 2 label would be cut to 10 characters.\n"
                  "Record 4 would be dropped: shorttext \"   \", longtext \"Tab\\x09here \\x22quoted\\x22\".\n"
                  "Users: 3 would be converted, 2 dropped.\n"
                  "ACTIONS.KOV exists: the run would ask before replacing it.\n"
                  "ACTION.KOV line 6 is cut to 254 characters.\n"
                  "ACTION.KOV: 2 entries.\n"
                  "TALKTYPE.KOV: 1 entry.\n"
                  "USERS.OLD exists: the run would delete it.\n"
                  "USERS.NEW exists: the run would replace it.\n"
                  "The directory can be written.\n"
                  "Verdict: the run would succeed.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.snapshot(), before);
}

// The check and the run agree: where the check says the run would stop,
// it does, with that message.
TEST(Check, VerdictsAndStatus) {
    struct verdictcase {
        const char* name;
        const char* prog;
        args a;
        std::function<void(const inst&)> lay;
        std::string layout, verdict;
        int status;
    };
    const verdictcase cases[] = {
        {"kovhop on a 1.0x file", kovhop, {"-n"},
         [](const inst& d) { d.put("USERS.KOV", std::string(787 * 3, 'x')); },
         "Layout: not version 1.80wb: its length is a multiple of 787 (version 1.0x), not of 1024; refused "
         "(--force converts it).\n",
         "Verdict: the run would stop with \"USERS.KOV is not a version 1.80wb user file!\".\n", 1},
        {"the same, forced", kovhop, {"-n", "--force"},
         [](const inst& d) { d.put("USERS.KOV", std::string(787 * 3, 'x')); },
         "Layout: not version 1.80wb: its length is a multiple of 787 (version 1.0x), not of 1024; --force "
         "converts it all the same.\n",
         "Verdict: the run would succeed.\n", 0},
        {"kovlift without USERS.KOV", kovlift, {"--check"}, [](const inst&) {}, "",
         "Verdict: the run would stop with \"Can't open USERS.KOV!!\".\n", 1},
        {"USERS.OLD a directory", kovhop, {"-n"},
         [](const inst& d) {
             d.put("USERS.KOV", v180wb_user(0));
             d.mkdir("USERS.OLD");
         },
         "Layout: version 1.80wb.\n",
         "Verdict: the run would stop with \"Not done!  The converted users are in USERS.NEW.\".\n", 1},
    };
    for (const verdictcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        c.lay(d);
        std::string before = d.snapshot();
        result r = d.run(c.prog, c.a);
        EXPECT_NE(r.out.find(c.layout), std::string::npos) << r.out;
        ASSERT_GE(r.out.size(), c.verdict.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.verdict.size()), c.verdict) << r.out;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(d.snapshot(), before);
        // The run itself.
        args run;
        for (const std::string& w : c.a)
            if (w != "-n" && w != "--check") run.push_back(w);
        result real = d.run(c.prog, run);
        EXPECT_EQ(real.status, c.status) << real.out;
    }
}

// Not one call that writes, renames or deletes: counted by the test layer.
TEST(Check, MakesNoWritingCall) {
    for (const char* prog : {kovlift_faults, kovhop_faults}) {
        inst d;
        lay_checked(d);
        std::string log = d.dir + ".calls";
        result r = d.run(prog, "", {"KOV_FAULT_LOG=" + log}, args{"--check", "--force"});
        EXPECT_EQ(r.status, 0) << r.out;
        std::ifstream in(log);
        int calls = 0;
        for (std::string l; std::getline(in, l); calls++)
            for (const char* w : {"create", "pwrite", "fsync", "setmeta", "unlink", "rename", "rename_noreplace",
                                  "link", "syncdir"})
                EXPECT_NE(l, w);
        EXPECT_GT(calls, 5);
        std::remove(log.c_str());
    }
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
        void out(const char* s, size_t n) override { shown.append(s, n); }
    };
    for (bool own : {false, true}) {
        window w;
        w.own = own;
        os::set(&w);
        int status = finish(3);
        os::set(nullptr);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(w.keys, own ? 1 : 0);
        EXPECT_EQ(w.shown, own ? "Press any key to close this window." : "");
    }
}

}  // namespace
