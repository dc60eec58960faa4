// --check is the run with its writes held back: its report, and that it
// agrees with the run itself wherever the run would stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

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
    EXPECT_EQ(withoutspace(r.out),
              liftbanner +
                  "\nCheck only: nothing is written, renamed or deleted.\n"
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
                  "create UPGRADE.NEW (584 bytes), rename UPGRADE.NEW to UPGRADE.LOG, replace ACTIONS.KOV with "
                  "ACTIONS.NEW, delete USERS.OLD, rename USERS.KOV to USERS.OLD, rename USERS.NEW to USERS.KOV.\n"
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
    EXPECT_EQ(d.get("UPGRADE.LOG").size(), 584u);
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
// status is the run's, and where the run stops, the check's verdict names
// the message it stops with.
struct agreecase {
    const char* name;
    const char* prog;
    std::function<void(const inst&)> lay;
    std::string stop;  // the run's first failure, "" when it succeeds
};

void agree(const agreecase& c) {
    SCOPED_TRACE(std::string(c.prog == kovlift ? "kovlift: " : "kovhop: ") + c.name);
    inst a, b;
    c.lay(a);
    c.lay(b);
    args yes = progof(c.prog).yes;
    args check = yes;
    check.push_back("--check");
    std::string before = a.snapshot();
    result checked = a.run(c.prog, check), ran = b.run(c.prog, yes);
    EXPECT_EQ(a.snapshot(), before);
    EXPECT_EQ(checked.status, ran.status) << checked.out << "\n--- the run:\n" << ran.out << ran.err;
    if (c.stop.empty()) {
        EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
        EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would succeed.\n"));
    } else {
        EXPECT_THAT(ran.out, HasSubstr(c.stop));
        EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"" + c.stop + "\".\n"));
    }
    for (const inst* d : {&a, &b}) {
        d->chmod(".", 0755);
#ifndef _WIN32
        if (d->has("USERS.OLD")) immutable(d->path("USERS.OLD"), false);
#else
        for (const char* f : {"USERS.OLD", "USERS.NEW"})
            if (d->has(f)) d->chmod(f, 0644);
#endif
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
// A read-only file system: the check names the run's first failure, which
// in kovlift is the merge's.
TEST(Check, AgreesOnAReadOnlyFileSystem) {
    for (const char* p : {kovlift, kovhop}) {
        SCOPED_TRACE(p);
        owndisk a, b;
        if (!a.ok || !b.ok) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): skipped";
        for (const owndisk* o : {&a, &b}) {
            o->d.put("USERS.KOV", records::olds(p == kovlift ? 787 : 1024, 3));
            o->readonly();
        }
        args yes = p == kovlift ? args{"--yes"} : args{};
        args check = yes;
        check.push_back("--check");
        result checked = a.d.run(p, check), ran = b.d.run(p, yes);
        std::string stop = p == kovlift ? "Can't open ACTIONS.KOV!!" : "Can't open USERS.NEW!";
        EXPECT_EQ(checked.status, 1);
        EXPECT_EQ(ran.status, 1);
        EXPECT_THAT(ran.out, HasSubstr(stop));
        EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"" + stop + "\".\n"));
        EXPECT_THAT(checked.out, HasSubstr(reasonof("erofs")));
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
    // at once. (Not under the sanitizers, whose runtime takes descriptors
    // of its own before the program's first line.)
#if !defined(_WIN32) && !defined(KOV_EMULATOR) && !defined(__SANITIZE_ADDRESS__)
    cases.push_back({"at most 4 descriptors", lay, {}, {"KOV_TEST_NOFILE=4"}, 1, earlier});
    cases.push_back({"at most 5 descriptors", lay, {}, {"KOV_TEST_NOFILE=5"}, 1, earlier});
    cases.push_back({"at most 6 descriptors", lay, {}, {"KOV_TEST_NOFILE=6"}, 0, merged});
#endif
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
        if (ran.status) {
            EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would "));
            EXPECT_THAT(checked.out, Not(HasSubstr("Verdict: the run would succeed.")));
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
    inst a, b;
    for (const inst* d : {&a, &b}) {
        d->put("USERS.KOV", records::olds(1024, 3));
        ASSERT_EQ(chown(d->path("USERS.KOV").c_str(), 65534, 65534), 0);
        d->put("USERS.OLD", "an earlier USERS.OLD");
        ASSERT_EQ(chown(d->path("USERS.OLD").c_str(), 4242, 4242), 0);
        d->chmod(".", 01777);
    }
    std::string before = a.snapshot();
    result checked = runas(a, kovhop, args{"--check"}, 65534, 65534, 65534),
           ran = runas(b, kovhop, {}, 65534, 65534, 65534);
    if (ran.status == 127) GTEST_SKIP() << "the program is not reachable for user nobody here: skipped";
    EXPECT_EQ(a.snapshot(), before);
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_THAT(ran.out, EndsWith(texts::notdone));
    EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"Not done!  The converted users are in "
                                       "USERS.NEW.\".\n"));
    EXPECT_THAT(checked.out, HasSubstr("kovhop: USERS.OLD: " + reasonof("eperm")));
    EXPECT_EQ(b.get("USERS.OLD"), "an earlier USERS.OLD");
    for (const inst* d : {&a, &b}) d->chmod(".", 0755);
}
#endif

}  // namespace
