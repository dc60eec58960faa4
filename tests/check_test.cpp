// --check is the run with its writes held back: its report, and that it
// agrees with the run itself wherever the run would stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <clocale>
#include <random>
#include <set>
#include <regex>

#include "check.h"
#include "dry.h"
#include "kovhop.h"
#include "kovlift.h"
#include "records.h"
#include "scene.h"
#include "seam.h"
#include "texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

using namespace texts;
using records::place;
using records::v10x_user;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// The machine's own figures on the space line vary: the line is there, its
// words are checked, its numbers left out.
std::string withoutspace(const std::string& out) {
    size_t at = out.find("Space: ");
    if (at == std::string::npos) return out + "<no space line>";
    return out.substr(0, at) + "Space: ...\n" + out.substr(out.find('\n', at) + 1);
}

// The line that says when the check was made: its date, time and offset
// masked once their form is seen to be right; where and by what stay.
std::string withoutwhen(const std::string& out) {
    static const std::regex when("\nChecked on [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} [+-][0-9]{4} in ");
    std::smatch m;
    if (!std::regex_search(out, m, when)) return out + "<no line of when>";
    return m.prefix().str() + "\nChecked on (when) in " + m.suffix().str();
}

void lay_checked(const inst& d) {
    std::string u = v10x_user(0, true) + v10x_user(1, false) + v10x_user(2, true) + v10x_user(3, true) +
                    v10x_user(4, true);
    namespace v10x = records::v10x;
    place(u, v10x::size * 1 + v10x::shorttext, std::string(5, '\0'));     // record 1: no shorttext either
    place(u, v10x::size * 2 + v10x::linetext, std::string(70, 'l'));      // record 2: linetext over its slot
    place(u, v10x::size * 3 + v10x::label(2), "a long label!!!");         // record 3: a label over its slot
    place(u, v10x::size * 4 + v10x::shorttext, std::string("   \0", 4));  // record 4: shorttext of blanks
    place(u, v10x::size * 4 + v10x::longtext, std::string("Tab\there \"quoted\"\0", 18));
    d.put("USERS.KOV", u);
    d.put("ACTION.KOV", "h1\na\nb\nc\nh2\n" + std::string(300, 'x') + "\nb\nc\nh3\na\n");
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
    EXPECT_EQ(withoutwhen(withoutspace(r.out)),
              liftbanner +
                  "\nCheck only: nothing is written, renamed or deleted.\n"
                  "Checked on (when) in " + d.dir + " by kovlift " KOV_VERSION "\n"
                  "USERS.KOV: 3935 bytes, 5 records of 787 bytes; the limit is 32767 records.\n"
                  "Sampled records: 3 of 5 holding something read as version 1.0x ones, 0 of 3 as version 1.80wb ones: "
                  "plainly version "
                  "1.0x (a layout is plain where at least half of its sample reads as it, a quarter more than of the "
                  "other's).\n"
                  "Lists: ACTION.KOV: 2 entries; TALKTYPE.KOV: 1 entry.\n"
                  "Counts: 5 records, 3 to be converted, 2 to be dropped, 2 texts to be cut; 1 list line to be "
                  "cut, 2 lines after the last whole record of a list.\n"
                  "ACTIONS.KOV exists: the run asks before replacing it; this check takes the answer to be Y, as "
                  "--yes does.\n"
                  "Records are counted from 0, the lines of a list from 1.\n"
                  "Record 1 would be dropped: shorttext \"\", longtext \"\".\n"
                  "Record 2: linetext would be cut to 62 characters.\n"
                  "Record 3: group 2 label would be cut to 10 characters.\n"
                  "Record 4 would be dropped: shorttext \"   \", longtext \"Tab\\x09here \\x22quoted\\x22\".\n"
                  "ACTION.KOV line 6 would be cut to 254 characters.\n"
                  "ACTION.KOV: the last 2 lines would be left out, for they make no whole record.\n"
                  "The run would create ACTIONS.NEW (317 bytes), delete USERS.NEW, create USERS.NEW (6.0 KiB), "
                  "create UPGRADE.NEW (648 bytes), rename UPGRADE.NEW to UPGRADE.LOG, delete USERS.OLD, rename "
                  "USERS.KOV to USERS.OLD, rename USERS.NEW to USERS.KOV, rename ACTIONS.KOV to ACTIONS.OLD, rename "
                  "ACTIONS.NEW to ACTIONS.KOV.\n"
                  "Space: ...\n"
                  "Not foreseen: a disk that fails during the run, a power cut, a quota.\n"
                  "Verdict: the run would succeed.\n"
                  "The run would say on standard error:\n"
                  "  kovlift: ACTION.KOV: the last 2 lines make no whole record and are not converted\n"
                  "  kovlift: 2 of 5 records dropped for want of a short or long text; UPGRADE.LOG lists them\n"
                  "  kovlift: 2 texts and 1 list line were cut to their fields; UPGRADE.LOG lists them\n");
    EXPECT_THAT(r.out, HasSubstr("Space: at its fullest the run takes "));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.snapshot(), before);
    // What the check said the run would write is what it writes.
    result run = d.run(kovlift, args{"--yes"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(d.get("ACTIONS.KOV").size(), 317u);
    EXPECT_EQ(d.get("UPGRADE.LOG").size(), 648u);
    EXPECT_EQ(d.get("ACTIONS.OLD"), "earlier");
    EXPECT_EQ(run.err, "kovlift: ACTION.KOV: the last 2 lines make no whole record and are not converted\n"
                       "kovlift: 2 of 5 records dropped for want of a short or long text; UPGRADE.LOG lists them\n"
                       "kovlift: 2 texts and 1 list line were cut to their fields; UPGRADE.LOG lists them\n");
}

// Named on the command line, the directory is named in the report's
// first line and in every diagnostic.
TEST(Check, NamesTheDirectory) {
    inst here, there;
    result r = here.run(kovhop, args{"--check", there.dir});
    EXPECT_THAT(r.out, HasSubstr("\nCheck of " + there.dir + ": nothing is written, renamed or deleted.\n"));
    EXPECT_THAT(r.out, HasSubstr("  kovhop: " + there.dir + ": USERS.KOV: " + reasonof("enoent") + "\n"));
    EXPECT_EQ(r.status, 1);
    r = here.run(kovhop, args{there.dir});
    EXPECT_THAT(r.err, HasSubstr("kovhop: " + there.dir + ": USERS.KOV: " + reasonof("enoent") + "\n"));
}

// A user file found converted is counted in the 2048-byte records it
// holds, by either program, however it was found so; one put back from a
// copy in the old records it holds again.
TEST(Check, CountsAConvertedFileInItsOwnRecords) {
    const std::string line = "USERS.KOV: 6144 bytes, 3 records of 2048 bytes; the limit is 32767 records.\n";
    struct convcase {
        const char* name;
        std::function<void(const inst&, const char*)> lay;
        std::string want;
    };
    auto ran = [](const inst& d, const char* p) {
        d.put("USERS.KOV", records::olds(p == kovlift ? 787 : 1024, 3));
        ASSERT_EQ(d.run(p, p == kovlift ? args{"--yes"} : args{}).status, 0);
    };
    const convcase cases[] = {
        {"by its record", ran, line},
        {"by its signature", [](const inst& d, const char*) { d.put("USERS.KOV", records::converted182(3)); }, line},
        {"beside USERS.OLD, lived in",
         [&](const inst& d, const char* p) {
             ran(d, p);
             std::filesystem::remove(d.path("UPGRADE.LOG"));
             std::string u = d.get("USERS.KOV");
             for (size_t at = 0; at < u.size(); at += 2048) u[at + records::v182::mark] = 0;
             d.put("USERS.KOV", u);
         },
         line},
        {"put back from a copy",
         [&](const inst& d, const char* p) {
             ran(d, p);
             d.put("USERS.KOV", d.get("USERS.OLD"));
         },
         ""},
    };
    for (const char* p : {kovlift, kovhop})
        for (const convcase& c : cases) {
            SCOPED_TRACE(std::string(p) + ": " + c.name);
            inst d;
            c.lay(d, p);
            result r = d.run(p, args{"--check"});
            EXPECT_EQ(r.status, 1) << r.out;
            std::string want = c.want.empty() ? "USERS.KOV: " + std::to_string(3 * (p == kovlift ? 787 : 1024)) +
                                                    " bytes, 3 records of " + (p == kovlift ? "787" : "1024") +
                                                    " bytes; the limit is 32767 records.\n"
                                              : c.want;
            EXPECT_THAT(r.out, HasSubstr("\n" + want)) << r.out;
        }
}

// Not one call that writes, renames or deletes: counted by the test layer.
TEST(Check, MakesNoWritingCall) {
    for (const char* prog : {kovlift_faults, kovhop_faults}) {
        std::vector<os::call> calls = calllog(prog, lay_checked, args{"--check", "--force"});
        for (os::call c : calls) EXPECT_FALSE(os::writes(c)) << os::callname(c);
        EXPECT_GT(calls.size(), 5u);
    }
}

#ifndef _WIN32

// A directory on a tmpfs of its own, for a file system made read-only.
struct owndisk {
    inst d;
    bool ok = false;
    owndisk() { ok = mount("kovtest", d.dir.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0; }
    void readonly() const {
        if (mount("kovtest", d.dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            throw std::runtime_error("remount");
    }
    ~owndisk() {
        if (ok) umount(d.dir.c_str());
    }
};

// Whether the test can make a file immutable here (root, and a file
// system that keeps the flag).
bool immutable(const std::string& path, bool on) {
    std::string cmd = std::string("chattr ") + (on ? "+i " : "-i ") + path + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

#endif

// A situation set up twice: once checked, once run for real. The check's
// status is the run's, where the run stops the check's verdict names the
// message it stops with, and what the check foresees on standard error is
// the run's, line for line.
struct agreecase {
    const char* name;
    const char* prog;
    std::function<void(const inst&)> lay;
    std::string stop;  // the run's last failure, "" when it succeeds
};

void agree(const agreecase& c) {
    SCOPED_TRACE(std::string(c.prog == kovlift ? "kovlift: " : "kovhop: ") + c.name);
    inst a, b;
    c.lay(a);
    c.lay(b);
    args yes = progof(c.prog).yes;
    args check = yes;
    check.push_back("--check");
    std::string before = a.snapshot(), list = b.get("ACTIONS.KOV");
    result checked = a.run(c.prog, check), ran = b.run(c.prog, yes);
    EXPECT_EQ(a.snapshot(), before);
    if (c.stop == "Not done!  The converted users are in USERS.NEW.") {
        // Nothing of the users replaced: the list as it was, no record, and
        // the reason said before the conversion, as the check foresees it.
        EXPECT_EQ(b.get("ACTIONS.KOV"), list);
        EXPECT_FALSE(b.has("ACTIONS.NEW"));
        EXPECT_FALSE(b.has("UPGRADE.LOG"));
        EXPECT_THAT(ran.err, HasSubstr("USERS.OLD: cannot be deleted ("));
        EXPECT_THAT(ran.err, HasSubstr("); the users will not be replaced\n"));
        EXPECT_THAT(checked.out, HasSubstr("  " + std::string(progof(c.prog).name) + ": USERS.OLD: cannot be deleted ("));
    }
    EXPECT_EQ(checked.status, ran.status) << checked.out << "\n--- the run:\n" << ran.out << ran.err;
    if (c.stop.empty()) {
        EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
        EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would succeed.\n"));
    } else {
        EXPECT_EQ(laststop(ran.out), c.stop) << ran.out;
        EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"" + c.stop + "\".\n"));
    }
#ifndef _WIN32
    // (Windows gives several codes for one cause, the check the nearest.)
    EXPECT_EQ(foreseen(checked.out), ran.err) << checked.out;
#endif
    for (const inst* d : {&a, &b}) {
        d->chmod(".", 0755);
#ifndef _WIN32
        if (d->has("USERS.OLD")) immutable(d->path("USERS.OLD"), false);
#else
        for (const char* f : {"USERS.OLD", "USERS.NEW"})
            if (d->has(f)) d->chmod(f, 0644);
#endif
    }
    if (c.stop == "Not done!  The converted users are in USERS.NEW.") {
        // The cause removed, the next run converts.
        std::filesystem::remove_all(b.path("USERS.OLD"));
        result again = b.run(c.prog, yes);
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_THAT(again.out, EndsWith(texts::alldone));
    }
}

void users(const inst& d, const char* p) { d.put("USERS.KOV", records::olds(p == kovlift ? 787 : 1024, 3)); }

// One table of situations that every system can set up.
TEST(Check, AgreesWithTheRun) {
    std::vector<agreecase> cases = {
        {"a sound installation", kovlift, [&](const inst& d) { users(d, kovlift); }, ""},
        {"ACTION.KOV a directory", kovlift,
         [&](const inst& d) {
             users(d, kovlift);
             d.mkdir("ACTION.KOV");
         },
         "Can't open ACTION.KOV!!"},
        {"ACTIONS.NEW a directory", kovlift,
         [&](const inst& d) {
             users(d, kovlift);
             d.mkdir("ACTIONS.NEW");
             d.put("ACTIONS.NEW/inside", "x");
         },
         "Can't open ACTIONS.KOV!!"},
        // The list that cannot take ACTIONS.KOV's place fails first,
        // whatever the sources: none is kept for want of one.
        {"ACTIONS.KOV a directory, ACTION.KOV missing", kovlift,
         [&](const inst& d) {
             users(d, kovlift);
             d.mkdir("ACTIONS.KOV");
             d.put("ACTIONS.KOV/inside", "x");
         },
         "Can't open ACTIONS.KOV!!"},
        {"USERS.OLD a directory", kovhop,
         [&](const inst& d) {
             users(d, kovhop);
             d.mkdir("USERS.OLD");
             d.put("USERS.OLD/inside", "x");
         },
         "Not done!  The converted users are in USERS.NEW."},
        {"USERS.OLD a directory, the lists there", kovlift,
         [&](const inst& d) {
             users(d, kovlift);
             d.put("ACTION.KOV", "h\na\nb\nc\n");
             d.put("ACTIONS.KOV", "earlier\r\n");
             d.mkdir("USERS.OLD");
             d.put("USERS.OLD/inside", "x");
         },
         "Not done!  The converted users are in USERS.NEW."},
        {"the installation converted already", kovhop,
         [&](const inst& d) {
             users(d, kovhop);
             EXPECT_EQ(d.run(kovhop).status, 0);
         },
         "USERS.KOV is already in the version 1.82 layout!"},
        {"a version 1.0x file under kovhop", kovhop, [&](const inst& d) { users(d, kovlift); },
         "USERS.KOV is not a version 1.80wb user file!"},
        {"an UPGRADE.LOG of someone else's", kovlift,
         [&](const inst& d) {
             users(d, kovlift);
             d.put("UPGRADE.LOG", "mine");
         },
         "UPGRADE.LOG is not a record of this tool!!"},
    };
#ifndef _WIN32
    for (const char* p : {kovlift, kovhop}) {
        cases.push_back({"USERS.NEW a hard link of USERS.KOV", p,
                         [=](const inst& d) {
                             users(d, p);
                             std::filesystem::create_hard_link(d.path("USERS.KOV"), d.path("USERS.NEW"));
                         },
                         p == kovlift ? "Can't open USERS.NEW!!" : "Can't open USERS.NEW!"});
        cases.push_back({"USERS.KOV a link to USERS.NEW", p,
                         [=](const inst& d) {
                             d.put("USERS.NEW", records::olds(p == kovlift ? 787 : 1024, 3));
                             d.symlink("USERS.KOV", "USERS.NEW");
                         },
                         p == kovlift ? "Can't open USERS.NEW!!" : "Can't open USERS.NEW!"});
    }
    cases.push_back({"TALKTYPE.KOV a FIFO", kovlift,
                     [&](const inst& d) {
                         users(d, kovlift);
                         d.put("ACTION.KOV", "h\na\nb\nc\n");
                         EXPECT_EQ(mkfifo(d.path("TALKTYPE.KOV").c_str(), 0600), 0);
                     },
                     "Can't open TALKTYPE.KOV!!"});
#else
    // Windows' read-only attribute: a file that has it cannot be deleted or
    // replaced; a folder's stops nothing.
    for (const char* p : {kovlift, kovhop}) {
        cases.push_back({"USERS.OLD read-only", p,
                         [=](const inst& d) {
                             users(d, p);
                             d.put("USERS.OLD", "earlier");
                             d.chmod("USERS.OLD", 0444);
                         },
                         "Not done!  The converted users are in USERS.NEW."});
        cases.push_back({"USERS.NEW read-only", p,
                         [=](const inst& d) {
                             users(d, p);
                             d.put("USERS.NEW", "left");
                             d.chmod("USERS.NEW", 0444);
                         },
                         p == kovlift ? "Can't open USERS.NEW!!" : "Can't open USERS.NEW!"});
    }
    cases.push_back({"the folder read-only", kovhop,
                     [&](const inst& d) {
                         users(d, kovhop);
                         d.chmod(".", 0555);
                     },
                     ""});
#endif
    for (const agreecase& c : cases) agree(c);
}

#ifndef _WIN32
// A file that refuses to go: only root can make one, and only Linux's
// statx shows it before the run (the BSDs keep the flag in the stat
// itself, which the portable build does not read).
TEST(Check, AgreesWhereUsersOldIsImmutable) {
#ifdef KOV_PLAIN_POSIX
    GTEST_SKIP() << "without Linux's statx the flag is not seen before the run";
#endif
    inst probe;
    probe.put("F", "x");
    if (!immutable(probe.path("F"), true)) GTEST_SKIP() << "no immutable files here (needs root and a file system that keeps the flag)";
    immutable(probe.path("F"), false);
    for (const char* p : {kovlift, kovhop})
        agree({"USERS.OLD immutable", p,
               [=](const inst& d) {
                   users(d, p);
                   if (p == kovlift) d.put("ACTION.KOV", "h\na\nb\nc\n");
                   if (p == kovlift) d.put("ACTIONS.KOV", "earlier\r\n");
                   d.put("USERS.OLD", "earlier");
                   EXPECT_TRUE(immutable(d.path("USERS.OLD"), true));
               },
               "Not done!  The converted users are in USERS.NEW."});
}

TEST(Check, AgreesInADirectoryThisUserCannotWrite) {
    if (root()) GTEST_SKIP() << "root may write any directory: a user other than root runs this";
    agree({"a directory this user cannot write", kovhop,
           [](const inst& d) {
               users(d, kovhop);
               d.chmod(".", 0555);
           },
           "Can't open USERS.NEW!"});
}
#endif

#ifndef _WIN32
// A read-only file system, as a tmpfs remounted so and as a read-only bind
// mount of a writable one: the check names the message the run stops
// with, which in kovlift comes after the merge's, and foresees what it
// says on standard error, line for line.
TEST(Check, AgreesOnAReadOnlyFileSystem) {
    if (!root()) GTEST_SKIP() << "needs root to mount: skipped";
    struct rocase {
        const char* how;
        bool bind;
    };
    for (rocase k : {rocase{"a tmpfs remounted read-only", false}, rocase{"a read-only bind mount", true}}) {
        for (const char* p : {kovlift, kovhop}) {
            SCOPED_TRACE(std::string(k.how) + ", " + p);
            owndisk a, b;
            if (!a.ok || !b.ok) GTEST_SKIP() << "cannot mount a tmpfs here: skipped";
            inst inner[2];
            std::vector<std::string> binds;
            for (int n = 0; n < 2; n++) {
                const owndisk& o = n ? b : a;
                o.d.put("USERS.KOV", records::olds(p == kovlift ? 787 : 1024, 3));
                if (!k.bind) {
                    o.readonly();
                    continue;
                }
                // The tmpfs is writable; what the programs see is a view of it
                // that is not.
                std::string view = inner[n].dir;
                ASSERT_EQ(mount(o.d.dir.c_str(), view.c_str(), nullptr, MS_BIND, nullptr), 0);
                binds.push_back(view);
                ASSERT_EQ(mount(nullptr, view.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
            }
            const inst& da = k.bind ? inner[0] : a.d;
            const inst& db = k.bind ? inner[1] : b.d;
            args yes = progof(p).yes, check = yes;
            check.push_back("--check");
            result checked = da.run(p, check), ran = db.run(p, yes);
            for (const std::string& v : binds) umount(v.c_str());
            std::string stop = p == kovlift ? "Can't open USERS.NEW!!" : "Can't open USERS.NEW!";
            EXPECT_EQ(checked.status, 1);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(laststop(ran.out), stop) << ran.out;
            EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"" + stop + "\".\n"));
            EXPECT_EQ(foreseen(checked.out), ran.err) << checked.out;
            EXPECT_THAT(ran.err, HasSubstr(std::string(progof(p).name) + ": USERS.NEW: " + reasonof("erofs") + "\n"));
        }
    }
}

// A lock held by another run: refused alike.
TEST(Check, AgreesWhileAnotherRunHoldsTheLock) {
    inst d;
    d.put("USERS.KOV", records::olds(1024, 2));
    int fd = open(d.path("USERS.KOV").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    result checked = d.run(kovhop, args{"--check"}), ran = d.run(kovhop);
    close(fd);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(ran.status, 1);
    EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"USERS.KOV is in use by another run!\".\n"));
}
#endif

// An installation made up from a seed: users some of which are dropped,
// lists with long lines and a cut last record, files left by earlier runs.
void makeup(seam::memfs& fs, unsigned seed, bool lift) {
    std::mt19937 rnd(seed);
    std::string users;
    int n = (int)(rnd() % 40);
    for (int i = 0; i < n; i++) {
        if (!lift) {
            users += records::v180wb_texts(i);
            continue;
        }
        std::string u = records::v10x_user(i, rnd() % 4 != 0);
        if (rnd() % 5 == 0) place(u, records::v10x::linetext, std::string(70, 'w'));
        users += u;
    }
    fs.put("USERS.KOV", users);
    if (lift) {
        for (const char* name : {"ACTION.KOV", "TALKTYPE.KOV"}) {
            std::string list;
            int lines = (int)(rnd() % 60);
            for (int l = 0; l < lines; l++) list += std::string(rnd() % 300, (char)('a' + l % 26)) + "\r\n";
            fs.put(name, list);
        }
        if (rnd() % 2) fs.put("ACTIONS.KOV", std::string(rnd() % 9000, 'e'));
    }
    if (rnd() % 2) fs.put("USERS.OLD", std::string(rnd() % 9000, 'o'));
    if (rnd() % 2) fs.put("USERS.NEW", std::string(rnd() % 9000, 'n'));
}

// Over installations made up from seeds, in memory: the bytes the check
// says the run writes are the bytes the run writes, file by file.
TEST(Check, BytesAreTheRunsBytes) {
    for (bool lift : {true, false}) {
        kov::setprog(lift ? kov::from10x : kov::from180wb);
        kov::stages run = lift ? kov::liftrun : kov::hoprun;
        kov::opts o;
        o.yes = true;
        for (unsigned seed = 1; seed <= 60; seed++) {
            SCOPED_TRACE(std::string(lift ? "kovlift" : "kovhop") + ", seed " + std::to_string(seed));
            seam::memfs checked, real;
            makeup(checked, seed, lift);
            makeup(real, seed, lift);
            std::vector<plat::dry::deed> deeds;
            int would, did;
            std::string said;
            {
                plat::dry d(checked);
                os::scope held(d);
                kov::journal j;
                would = run(o, j);
                deeds = d.deeds();
                said = d.console + d.errors;
            }
            {
                os::scope held(real);
                kov::journal j;
                did = run(o, j);
            }
            EXPECT_EQ(would, did) << said << "\n--- the run:\n" << real.console << real.errors;
            // Where each file the check would make ends up, and its length.
            std::map<std::string, uint64_t> made;
            for (const plat::dry::deed& x : deeds) {
                if (x.w == plat::dry::deed::create) made[x.a] = x.bytes;
                if ((x.w == plat::dry::deed::rename || x.w == plat::dry::deed::replace) && made.count(x.a)) {
                    made[x.b] = made[x.a];
                    made.erase(x.a);
                }
                if (x.w == plat::dry::deed::remove) made.erase(x.a);
            }
            ASSERT_FALSE(made.empty());
            for (auto& [name, bytes] : made) EXPECT_EQ(bytes, real.get(name).size()) << name;
            EXPECT_EQ(checked.names(), [&] {
                seam::memfs untouched;
                makeup(untouched, seed, lift);
                return untouched.names();
            }());
        }
    }
}

}  // namespace

namespace {

// Why the descriptors a program may hold cannot be set for it here; ""
// where they can.
std::string fewdescriptors() {
#if defined(_WIN32)
    return "Windows has no limit on the handles a process may hold that a test can set";
#elif defined(KOV_EMULATOR)
    return "the emulator holds descriptors of its own beside the program's";
#elif defined(__SANITIZE_ADDRESS__) || defined(KOV_SANITIZED)
    return "the sanitizers' runtime takes descriptors of its own before the program's first line";
#else
    return "";
#endif
}

// The descriptors as the run holds them, for both programs: the three
// standard ones, USERS.KOV (locked throughout), and at most two more at
// once: the merge's list and a source, USERS.NEW, the record. The
// directory's sync needs none of its own on Linux. The check foresees the
// run's outcome, its stop and its standard error, line for line.
TEST(Check, AgreesAtFewDescriptors) {
    if (std::string why = fewdescriptors(); !why.empty()) GTEST_SKIP() << why << ": skipped";
    struct fdcase {
        const char* prog;
        int most;
        int status;
        std::string err;  // standard error, without the program's name
    };
    const std::string many = reasonof("emfile");
#ifndef KOV_PLAIN_POSIX
    const std::string dir = "";
    const int hop5 = 0;
#else
    // Here the directory's sync takes a descriptor of its own, beside
    // USERS.KOV and the record.
    const std::string dir = "UPGRADE.LOG: " + many + "\n";
    const int hop5 = 1;
#endif
    std::vector<fdcase> cases = {
        {kovlift, 4, 1, "ACTION.KOV: " + many + "\n"},
        // The merge fails (ACTION.KOV beside ACTIONS.NEW), the users go on.
        {kovlift, 5, 1, "ACTION.KOV: " + many + "\n" + dir},
        {kovlift, 6, 0, ""},
        {kovhop, 4, 1, "USERS.NEW: " + many + "\n"},
        {kovhop, 5, hop5, dir},
        {kovhop, 6, 0, ""},
    };
    for (const fdcase& c : cases) {
        const prog& p = progof(c.prog);
        SCOPED_TRACE(std::string(p.name) + " at most " + std::to_string(c.most) + " descriptors");
        inst a, b;
        for (const inst* d : {&a, &b}) {
            d->put("USERS.KOV", records::olds((int)p.size, 3));
            if (c.prog == kovlift) d->put("ACTION.KOV", "h\na\nb\nc\n"), d->put("TALKTYPE.KOV", "t\na\nb\nc\n");
        }
        std::vector<std::string> env = {"KOV_TEST_NOFILE=" + std::to_string(c.most)};
        args check = p.yes;
        check.push_back("--check");
        std::string before = a.snapshot();
        result checked = a.run(c.prog, "", env, check), ran = b.run(c.prog, "", env, p.yes);
        EXPECT_EQ(a.snapshot(), before);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        EXPECT_EQ(checked.status, ran.status) << checked.out;
        std::string err;
        for (size_t at = 0; at < c.err.size();) {
            size_t end = c.err.find('\n', at) + 1;
            err += std::string(p.name) + ": " + c.err.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(ran.err, err);
        EXPECT_EQ(foreseen(checked.out), ran.err) << checked.out;
        std::string stop = laststop(ran.out);
        if (c.status) {
            ASSERT_FALSE(stop.empty()) << ran.out;
            EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"" + stop + "\".\n"));
        } else {
            EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would succeed.\n"));
            EXPECT_TRUE(b.has("UPGRADE.LOG"));
            EXPECT_EQ(b.get("USERS.KOV").size(), 3u * 2048);
        }
    }
}

// A file size limit below what USERS.NEW grows to (ulimit -f 16, 20 users
// of 40 KiB): the run stops with the write that passes it, and the check
// says so; a limit above it stops nothing.
TEST(Check, AgreesAtAFileSizeLimit) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit a test can set";
#else
    struct limitcase {
        long kib;
        int status;
    };
    for (limitcase c : {limitcase{16, 1}, limitcase{64, 0}}) {
        SCOPED_TRACE("files up to " + std::to_string(c.kib) + " KiB");
        inst a, b;
        for (const inst* d : {&a, &b}) d->put("USERS.KOV", records::olds(1024, 20));
        std::vector<std::string> env = {"KOV_TEST_FSIZE=" + std::to_string(c.kib * 1024)};
        result checked = a.run(kovhop, "", env, {"--check"}), ran = b.run(kovhop, "", env, {});
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        EXPECT_EQ(checked.status, ran.status) << checked.out;
        EXPECT_EQ(foreseen(checked.out), ran.err) << checked.out;
        EXPECT_THAT(checked.out, HasSubstr("; files may grow to " + std::to_string(c.kib) + ".0 KiB."));
        if (c.status) {
            EXPECT_EQ(laststop(ran.out), "Can't write USERS.NEW!");
            EXPECT_EQ(ran.err, "kovhop: USERS.NEW: " + reasonof("efbig") + "\n");
            EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"Can't write USERS.NEW!\".\n"));
            EXPECT_EQ(b.get("USERS.KOV"), records::olds(1024, 20));
        }
    }
#endif
}

// What the run meets beyond the files' bytes, as the check foresees it:
// the descriptors it may hold, a list that is not there, a sticky
// directory. For a run that stops, ACTIONS.KOV is as it was.
TEST(Check, AgreesOnWhatTheRunMeets) {
    struct meetcase {
        const char* name;
        std::function<void(const inst&)> lay;
        args a;                        // besides --yes
        std::vector<std::string> env;  // for both
        int status;
        std::string actions;           // ACTIONS.KOV after the run
    };
    auto lay = [](const inst& d) {
        d.put("USERS.KOV", records::olds(787, 3));
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("ACTIONS.KOV", "NORMAL\r\nearlier\r\nlist\r\n\r\n\r\n");
    };
    const std::string earlier = "NORMAL\r\nearlier\r\nlist\r\n\r\n\r\n", merged = "NORMAL\r\nh\r\na\r\nb\r\nc\r\n";
    std::vector<meetcase> cases = {
        {"ACTION.KOV missing beside an ACTIONS.KOV: kept",
         [&](const inst& d) {
             lay(d);
             std::filesystem::remove(d.path("ACTION.KOV"));
         },
         {}, {}, 0, earlier},
        {"ACTION.KOV missing and no ACTIONS.KOV: an empty one made",
         [&](const inst& d) {
             lay(d);
             std::filesystem::remove(d.path("ACTION.KOV"));
             std::filesystem::remove(d.path("ACTIONS.KOV"));
         },
         {}, {}, 0, ""},
        {"--merge-only without the lists, as kovhop leaves an installation",
         [&](const inst& d) {
             lay(d);
             std::filesystem::remove(d.path("ACTION.KOV"));
         },
         {"--merge-only"}, {}, 1, earlier},
        {"--merge-only without the lists or ACTIONS.KOV: an empty one made, the job not done",
         [&](const inst& d) {
             lay(d);
             std::filesystem::remove(d.path("ACTION.KOV"));
             std::filesystem::remove(d.path("ACTIONS.KOV"));
         },
         {"--merge-only"}, {}, 1, ""},
    };
    // The run holds three descriptors of its own and at most three files
    // at once. (Check.AgreesAtFewDescriptors says where this cannot be set.)
    if (fewdescriptors().empty()) {
        cases.push_back({"at most 4 descriptors", lay, {}, {"KOV_TEST_NOFILE=4"}, 1, earlier});
        cases.push_back({"at most 5 descriptors", lay, {}, {"KOV_TEST_NOFILE=5"}, 1, earlier});
        cases.push_back({"at most 6 descriptors", lay, {}, {"KOV_TEST_NOFILE=6"}, 0, merged});
    }
    for (const meetcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst a, b;
        c.lay(a);
        c.lay(b);
        args run = c.a, check = c.a;
        run.push_back("--yes");
        check.insert(check.end(), {"--yes", "--check"});
        std::string before = a.snapshot();
        result checked = a.run(kovlift, "", c.env, check), ran = b.run(kovlift, "", c.env, run);
        EXPECT_EQ(a.snapshot(), before);
        EXPECT_EQ(checked.status, ran.status) << checked.out << "\n--- the run:\n" << ran.out << ran.err;
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        EXPECT_EQ(b.get("ACTIONS.KOV"), c.actions);
        EXPECT_FALSE(b.has("ACTIONS.NEW"));
        EXPECT_EQ(foreseen(checked.out), ran.err) << checked.out;
        if (ran.status) {
            EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would "));
            EXPECT_THAT(checked.out, Not(HasSubstr("Verdict: the run would succeed.")));
            // Where the run stops with a message, the verdict names it.
            if (std::string stop = laststop(ran.out); !stop.empty()) {
                EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"" + stop + "\".\n"));
            }
        }
    }
}

}  // namespace

namespace {

#ifndef _WIN32
// A sticky directory (as /tmp is) where the USERS.OLD of an earlier run is
// another account's: the run cannot delete it, and the check says so.
TEST(Check, AgreesInAStickyDirectory) {
    if (!root()) GTEST_SKIP() << "needs root to lay files of two accounts: skipped";
    for (const char* p : {kovhop, kovlift}) {
        SCOPED_TRACE(progof(p).name);
        bool lift = p == kovlift;
        inst a, b;
        for (const inst* d : {&a, &b}) {
            d->put("USERS.KOV", records::olds(lift ? 787 : 1024, 3));
            if (lift) d->put("ACTION.KOV", "h\na\nb\nc\n");
            if (lift) d->put("ACTIONS.KOV", "earlier\r\n");
            for (const char* f : {"USERS.KOV", "ACTION.KOV", "ACTIONS.KOV"}) {
                if (d->has(f)) {
                    ASSERT_EQ(chown(d->path(f).c_str(), 65534, 65534), 0);
                }
            }
            d->put("USERS.OLD", "an earlier USERS.OLD");
            ASSERT_EQ(chown(d->path("USERS.OLD").c_str(), 4242, 4242), 0);
            d->chmod(".", 01777);
        }
        std::string before = a.snapshot();
        args yes = progof(p).yes, check = yes;
        check.push_back("--check");
        result checked = runas(a, p, check, 65534, 65534, 65534), ran = runas(b, p, yes, 65534, 65534, 65534);
        if (ran.status == 127) {
            GTEST_SKIP() << "the program is not reachable for user nobody here: skipped";
        }
        EXPECT_EQ(a.snapshot(), before);
        EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
        EXPECT_EQ(checked.status, 1) << checked.out;
        EXPECT_THAT(ran.out, EndsWith(texts::notdone));
        EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"Not done!  The converted users are in "
                                           "USERS.NEW.\".\n"));
        std::string said = std::string(progof(p).name) + ": USERS.OLD: cannot be deleted (" + reasonof("eperm") +
                           "); the users will not be replaced\n";
        EXPECT_THAT(ran.err, HasSubstr(said));
        EXPECT_THAT(checked.out, HasSubstr("  " + said));
        EXPECT_THAT(checked.out, HasSubstr(std::string(progof(p).name) + ": USERS.OLD: " + reasonof("eperm")));
        EXPECT_EQ(b.get("USERS.OLD"), "an earlier USERS.OLD");
        // The operator's list as it was, and nothing that says a run began.
        if (lift) {
            EXPECT_EQ(b.get("ACTIONS.KOV"), "earlier\r\n");
        }
        EXPECT_FALSE(b.has("ACTIONS.NEW"));
        EXPECT_FALSE(b.has("UPGRADE.LOG"));
        for (const inst* d : {&a, &b}) d->chmod(".", 0755);
    }
}
#endif

}  // namespace

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A text as the reports show it, for each way the console can show it.
TEST(Shown, Table) {
    struct showncase {
        const char* name;
        std::string bytes;
        int width;  // of the field
        std::string escaped, utf8, cp437;
    };
    const showncase cases[] = {
        {"plain ASCII", "Kerrin 7", 15, "Kerrin 7", "Kerrin 7", "Kerrin 7"},
        {"the quote and the backslash stay escaped", "a\"b\\c", 15, "a\\x22b\\x5cc", "a\\x22b\\x5cc", "a\\x22b\\x5cc"},
        {"the code page's letters", "J\x94rg M\x81ller", 15, "J\\x94rg M\\x81ller", "J\xc3\xb6rg M\xc3\xbcller",
         "J\x94rg M\x81ller"},
        {"a sign of the box drawing", "user\xcf" "2", 15, "user\\xcf2", "user\xe2\x95\xa7" "2", "user\xcf" "2"},
        {"a colour sequence", "\x1b[32mGreen\x1b[0m", 40, "\\x1b[32mGreen\\x1b[0m", "ESC[32mGreenESC[0m",
         "ESC[32mGreenESC[0m"},
        {"a colour of two numbers", "\x1b[1;33mGold", 40, "\\x1b[1;33mGold", "ESC[1;33mGold", "ESC[1;33mGold"},
        {"an escape that is no colour", "\x1b[2Jx\x1b", 40, "\\x1b[2Jx\\x1b", "\\x1b[2Jx\\x1b", "\\x1b[2Jx\\x1b"},
        {"a colour cut by the end of its field", "ab\x1b[32m", 6, "ab\\x1b[32", "ab\\x1b[32", "ab\\x1b[32"},
        {"other control bytes", "Tab\there\x7f\x01", 15, "Tab\\x09here\\x7f\\x01", "Tab\\x09here\\x7f\\x01",
         "Tab\\x09here\\x7f\\x01"},
        {"a byte of each part of the code page", "\x80\x9e\xb0\xdb\xe0\xe1\xff", 15, "\\x80\\x9e\\xb0\\xdb\\xe0\\xe1\\xff",
         "\xc3\x87\xe2\x82\xa7\xe2\x96\x91\xe2\x96\x88\xce\xb1\xc3\x9f\xc2\xa0", "\x80\x9e\xb0\xdb\xe0\xe1\xff"},
        {"up to the zero", std::string("ab\0cd", 5), 5, "ab", "ab", "ab"},
        {"a field full, without its zero", "abcdef", 3, "abc", "abc", "abc"},
    };
    for (const showncase& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(kov::shown(b, c.width, os::charset::escaped), quoted(c.escaped));
        EXPECT_EQ(kov::shown(b, c.width, os::charset::utf8), quoted(c.utf8));
        EXPECT_EQ(kov::shown(b, c.width, os::charset::cp437), quoted(c.cp437));
    }
    // Each byte past ASCII one character of its own, so that no two
    // names show alike.
    std::set<std::string> seen;
    for (int b = 128; b < 256; b++) {
        unsigned char c = (unsigned char)b;
        std::string s = kov::shown(&c, 1, os::charset::utf8);
        EXPECT_TRUE(s.size() == 4 || s.size() == 5) << b;  // a character of two or three bytes, in quotes
        EXPECT_TRUE(seen.insert(s).second) << b;
    }
}

#ifndef _WIN32
// The reports name users as the board shows them where the locale's
// character set is UTF-8, whether or not the output is a terminal (here a
// file); in any other locale as escapes; the record keeps the escapes.
TEST(Shown, InTheReports) {
    const char* utf8 = std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_CTYPE, "C");
    if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale on this system: skipped";
    struct localecase {
        const char* name;
        std::vector<std::string> env;
        bool shows;  // the board's letters
    };
    const localecase cases[] = {
        {"a UTF-8 locale, output to a file", {"LC_ALL=C.UTF-8"}, true},
        {"a UTF-8 locale by LANG alone", {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, true},
        {"the C locale", {"LC_ALL=C"}, false},
        {"a locale this system lacks", {"LC_ALL=xx_XX.UTF-8"}, false},
    };
    for (const localecase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("USERS.KOV", records::user("kerrin", "\x1b[32mGreen\x1b[0m Warden", "a line") +
                               records::user("user\xcf" "2", "") + records::user("J\x94rg", "J\x94rg M\x81ller"));
        std::string dropped = c.shows ? "Record 1 would be dropped: shorttext \"user\xe2\x95\xa7" "2\", longtext \"\".\n"
                                      : "Record 1 would be dropped: shorttext \"user\\xcf2\", longtext \"\".\n";
        result r = d.run(kovlift, "", c.env, args{"--check"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr(dropped));
        r = d.run(kovlift, "", c.env, args{"--yes"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(d.get("UPGRADE.LOG"), HasSubstr("dropped: record 1: shorttext \"user\\xcf2\", longtext \"\"\r\n"));
        // A longtext changed since: its colour written out in letters,
        // which shows as the colour does where the board's letters show,
        // so that its bytes are given instead.
        std::string u = d.get("USERS.KOV");
        place(u, records::v182::longtext, std::string("ESC[32mGreenESC[0m Warden\0", 26));
        d.put("USERS.KOV", u);
        r = d.run(kovlift, "", c.env, args{"--verify"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.shows ? "Record 1 of USERS.OLD was dropped: shorttext \"user\xe2\x95\xa7" "2\""
                                             : "Record 1 of USERS.OLD was dropped: shorttext \"user\\xcf2\""));
        EXPECT_THAT(r.out, HasSubstr(c.shows ? "Record 0 (USERS.OLD record 0): longtext bytes 0 to "
                                             : "Record 0 (USERS.OLD record 0): longtext from byte 0: \"\\x1b[32mGreen"));
        EXPECT_THAT(r.out, HasSubstr("USERS.KOV: 2 records; 1 alike (the conversion dates aside), 1 differs.\n"));
    }
}
#endif

}  // namespace

namespace {

// The line after the first says when, where and by what the check was
// made: the local time with its offset, the directory absolute however it
// was named, the program and its version.
TEST(Check, SaysWhenWhereAndByWhat) {
    static const std::regex line("\nChecked on ([0-9]{4}-[0-9]{2}-[0-9]{2}) ([0-9]{2}):([0-9]{2}) ([+-][0-9]{4}) in ([^\n]*) by ([^\n]*)\n");
    struct whencase {
        const char* name;
        std::vector<std::string> env;
        const char* offset;  // nullptr: the system's own
    };
    const whencase cases[] = {
        {"this system's time", {}, nullptr},
#ifndef _WIN32
        {"UTC", {"TZ=UTC0"}, "+0000"},
        {"west of Greenwich", {"TZ=EST5"}, "-0500"},
        {"east of it, by a part of an hour", {"TZ=IST-5:30"}, "+0530"},
#endif
    };
    for (const prog& p : progs())
        for (const whencase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            std::time_t before = std::time(nullptr);
            result r = d.run(p.exe, "", c.env, args{"--check"});
            std::time_t after = std::time(nullptr);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
            EXPECT_EQ(m.position(0), (long)r.out.find("\nCheck only: nothing is written, renamed or deleted.\n") + 52);
            EXPECT_EQ(m[5].str(), d.dir);
            EXPECT_EQ(m[6].str(), std::string(p.name) + " " KOV_VERSION);
            if (c.offset) {
                EXPECT_EQ(m[4].str(), c.offset);
            }
            if (!c.env.empty()) continue;
            // The time is this machine's local time, at the run's minute,
            // and (where the C library says it: not on Windows, whose %z
            // is a zone's name) its offset.
#ifdef _WIN32
            const char* form = "%Y-%m-%d %H:%M";
            std::string said = m[1].str() + " " + m[2].str() + ":" + m[3].str();
#else
            const char* form = "%Y-%m-%d %H:%M %z";
            std::string said = m[1].str() + " " + m[2].str() + ":" + m[3].str() + " " + m[4].str();
#endif
            bool now = false;
            for (std::time_t t = before - 60; t <= after + 60; t += 30) {
                char b[32];
                std::strftime(b, sizeof b, form, std::localtime(&t));
                now = now || said == b;
            }
            EXPECT_TRUE(now) << m[0].str();
        }
    // DIR named relative to where the program starts: the line names it
    // absolute, the first line as given.
    inst d;
    std::string base = std::filesystem::path(d.dir).filename().string();
    inst here;
    result r = here.run(kovhop, args{"--check", "../" + base});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
    EXPECT_THAT(r.out, HasSubstr("\nCheck of ../" + base + ": nothing is written, renamed or deleted.\n"));
    EXPECT_EQ(m[5].str(), d.dir);
}

}  // namespace
