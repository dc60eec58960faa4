// What both programs do alike, each case run by each program: the user
// files that cannot be opened, the refusals of the examination, failures
// of the conversion and of the replacement, odd standard descriptors and
// signals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "progs.h"
#include "props.h"
#include "records.h"
#include "scene.h"
#include "seam.h"
#include "texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace texts;
using records::converted182;
using records::v180wb_user;
namespace v182 = records::v182;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// n usable old records of the program's kind.
std::string users(const prog& p, int n) { return records::olds(p.size, n); }

// The record count is the length in whole old records; the bytes of a
// partial record at the end are not read; a stale USERS.NEW is replaced,
// whatever it held. The records are the programs' own: all zero, or with
// their texts.
TEST(Both, RecordCount) {
    for (const prog& p : progs())
        for (size_t size : {(size_t)0, (size_t)1, p.size - 1, p.size, 2 * p.size + 500}) {
            SCOPED_TRACE(std::string(p.name) + ": " + std::to_string(size) + " bytes");
            int n = (int)(size / p.size);
            std::string old = users(p, n);
            if (p.size == 1024 && n == 1) old = std::string(1024, '\0');  // all zero: carried like any other
            old += std::string(size - old.size(), '\0');
            inst d;
            d.put("USERS.KOV", old);
            d.put("USERS.NEW", std::string(5000, 'j'));
            result r = d.run(p.exe);
            EXPECT_EQ(r.out, p.banner + p.opening + p.counts(n) + converted(n) + replaced);
            EXPECT_EQ(r.status, 0);
            // Nothing dropped without a word: the bytes that fill no record.
            size_t tail = size % p.size;
            std::string note = std::string(p.name) + ": USERS.KOV: the last " + std::to_string(tail) +
                               (tail == 1 ? " byte fills no record and is not read\n"
                                          : " bytes fill no record and are not read\n");
            if (tail) {
                EXPECT_THAT(r.err, HasSubstr(note));
            } else {
                EXPECT_THAT(r.err, Not(HasSubstr(" no record and ")));
            }
            std::string neu = d.get("USERS.KOV");
            ASSERT_EQ(neu.size(), 2048u * (size_t)n);
            for (int i = 0; i < n; i++) {
                std::string rec = neu.substr(2048 * (size_t)i, 2048), src = old.substr(p.size * (size_t)i, p.size);
                EXPECT_EQ(p.size == 787 ? liftprops(rec, src) : hopprops(rec, src), "") << "record " << i;
                if (p.size == 1024) {
                    EXPECT_EQ(rec, records::hopped(src));
                }
            }
            EXPECT_EQ(d.get("USERS.OLD"), old);
            EXPECT_FALSE(d.has("USERS.NEW"));
        }
}

TEST(Both, UserFilesThatCannotBeOpened) {
    struct opencase {
        const char* name;
        std::function<void(const inst&, const prog&)> lay;
        std::string message, reason;
        bool examined;  // refused by the examination, before anything is written
    };
    const opencase cases[] = {
        {"no USERS.KOV", [](const inst&, const prog&) {}, "Can't open USERS.KOV",
         "USERS.KOV: " + reasonof("enoent"), true},
        {"USERS.KOV a directory", [](const inst& d, const prog&) { d.mkdir("USERS.KOV"); }, "Can't open USERS.KOV",
         "USERS.KOV: ", true},
#ifndef _WIN32
        {"USERS.KOV a FIFO, which must not hang us",
         [](const inst& d, const prog&) { mkfifo(d.path("USERS.KOV").c_str(), 0600); }, "Can't open USERS.KOV",
         "USERS.KOV: Not a regular file", true},
        {"USERS.KOV a link to a device",
         [](const inst& d, const prog&) { d.symlink("USERS.KOV", "/dev/zero"); }, "Can't open USERS.KOV",
         "USERS.KOV: Not a regular file", true},
#endif
        {"USERS.NEW a directory",
         [](const inst& d, const prog& p) {
             d.put("USERS.KOV", users(p, 1));
             d.mkdir("USERS.NEW");
         },
         "Can't open USERS.NEW", "USERS.NEW: ", false},
    };
    for (const prog& p : progs())
        for (const opencase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            c.lay(d, p);
            std::string before = d.snapshot();
            result r = d.run(p.exe);
            EXPECT_EQ(r.out, p.banner + (c.examined ? "" : p.before) + msg(c.message, p.bang));
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, HasSubstr(std::string(p.name) + ": " + c.reason));
            if (c.examined || p.size == 1024) {
                EXPECT_EQ(d.snapshot(), before);
            }
        }
}

// Without USERS.KOV the run says what to do next: whether this looks like
// an installation at all, and after a run cut off between its two renames
// the one command that finishes it.
TEST(Both, MissingUserFileSaysWhatToDo) {
    struct missingcase {
        const char* name;
        std::function<void(const inst&, const prog&)> lay;
        std::string hint;
    };
#ifdef _WIN32
    const std::string finish = "ren USERS.NEW USERS.KOV";
#else
    const std::string finish = "mv USERS.NEW USERS.KOV";
#endif
    const missingcase cases[] = {
        {"an empty directory", [](const inst&, const prog&) {},
         "no file of a KOV installation here: is this the installation's directory?"},
        {"a list but no user file", [](const inst& d, const prog&) { d.put("ACTION.KOV", "h\na\nb\nc\n"); },
         "ACTION.KOV is here, but no USERS.KOV: the user file is missing"},
        {"cut off between the renames",
         [](const inst& d, const prog& p) {
             inst w;
             w.put("USERS.KOV", users(p, 3));
             ASSERT_EQ(w.run(p.exe, p.yes).status, 0);
             d.put("USERS.OLD", w.get("USERS.OLD"));
             d.put("USERS.NEW", w.get("USERS.KOV"));
         },
         "USERS.KOV: a run was cut off between its two renames: USERS.OLD is the old user file and USERS.NEW the "
         "whole conversion of it; finish it with: " + finish},
        {"a USERS.NEW that is not the whole conversion",
         [](const inst& d, const prog& p) {
             d.put("USERS.OLD", users(p, 3));
             d.put("USERS.NEW", converted182(2));
         },
         "USERS.OLD and USERS.NEW are here, but no USERS.KOV: the user file is missing"},
    };
    for (const prog& p : progs())
        for (const missingcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            c.lay(d, p);
            std::string before = d.snapshot();
            result r = d.run(p.exe, p.yes);
            EXPECT_EQ(r.out, p.banner + msg("Can't open USERS.KOV", p.bang));
            EXPECT_EQ(r.err, std::string(p.name) + ": USERS.KOV: " + reasonof("enoent") + "\n" + p.name + ": " +
                                 c.hint + "\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(d.snapshot(), before);
        }
}

// A real run of the program on n of its old users in d, as a converted
// installation to refuse later.
void converted(const inst& d, const prog& p, int n) {
    d.put("USERS.KOV", users(p, n));
    ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
}

// Each record of a user file changed as the 1.82 system may change it: a
// byte of the new half, and the mark of one record cleared.
void livedin(const inst& d) {
    std::string u = d.get("USERS.KOV");
    for (size_t at = 0; at + v182::size <= u.size(); at += v182::size) u[at + 1500] = 'L';
    u[v182::mark] = 0;
    d.put("USERS.KOV", u);
}

// The examination refuses, before anything is written: the directory is
// left exactly as it was, and standard error says why and what to do.
TEST(Both, Refusals) {
    struct refusecase {
        const char* name;
        std::function<void(const inst&, const prog&)> lay;
        std::string lift, hop;  // the refusal, "" when the run converts
        std::string why;        // in what standard error says
        bool links;             // needs symbolic links
        bool forced = false;    // --force passes it: the halves alone, besides the version rule
    };
    const std::string notlift = "USERS.KOV is not a version 1.0x user file",
                      nothop = "USERS.KOV is not a version 1.80wb user file",
                      same = "USERS.OLD is USERS.KOV under another name",
                      already = "USERS.KOV is already in the version 1.82 layout",
                      notours = "UPGRADE.LOG is not a record of this tool";
    const refusecase cases[] = {
        {"USERS.OLD a hard link of USERS.KOV",
         [](const inst& d, const prog& p) {
             d.put("USERS.KOV", users(p, 2));
             std::filesystem::create_hard_link(d.path("USERS.KOV"), d.path("USERS.OLD"));
         },
         same, same, "USERS.OLD: the same file as USERS.KOV", false},
        {"USERS.OLD a link to USERS.KOV",
         [](const inst& d, const prog& p) {
             d.put("USERS.KOV", users(p, 2));
             d.symlink("USERS.OLD", "USERS.KOV");
         },
         same, same, "USERS.OLD: the same file as USERS.KOV", true},
        {"USERS.KOV a link to USERS.OLD",
         [](const inst& d, const prog& p) {
             d.put("USERS.OLD", users(p, 2));
             d.symlink("USERS.KOV", "USERS.OLD");
         },
         same, same, "USERS.KOV: a symbolic link to USERS.OLD, which holds the users; put that file in the link's "
         "place with: mv USERS.OLD USERS.KOV, and run again", true},
        {"converted already, by its signature", [](const inst& d, const prog&) { d.put("USERS.KOV", converted182(3)); },
         already, already, "USERS.KOV: every 2048-byte record in it is marked", false},
        {"converted, with its record",
         [](const inst& d, const prog& p) { converted(d, p, 3); }, already, already,
         " converted this installation on ", false},
        // Cut off after its renames, before its last line.
        {"converted, its record saying begun after the renames",
         [](const inst& d, const prog& p) {
             converted(d, p, 3);
             std::string log = d.get("UPGRADE.LOG");
             ASSERT_THAT(log, EndsWith("state: done\r\n"));
             d.put("UPGRADE.LOG", log.substr(0, log.find("state: users replaced\r\n")));
         },
         already, already, ": its record still says begun, but its renames were done; '", false},
        {"converted and lived in, with its record",
         [](const inst& d, const prog& p) {
             converted(d, p, 3);
             livedin(d);
         },
         already, already, " converted this installation on ", false},
        {"converted and lived in, its record gone",
         [](const inst& d, const prog& p) {
             converted(d, p, 4);
             livedin(d);
             std::filesystem::remove(d.path("UPGRADE.LOG"));
         },
         already, already, "USERS.KOV: it carries 4 of the 4 users of USERS.OLD", false},
        {"lived in so far that it carries only half the users of USERS.OLD",
         [](const inst& d, const prog& p) {
             converted(d, p, 4);
             livedin(d);
             std::filesystem::remove(d.path("UPGRADE.LOG"));
             std::string u = d.get("USERS.KOV");
             for (size_t at : {(size_t)0, v182::size}) u.replace(at + v182::shorttext, 8, std::string("renamed\0", 8));
             d.put("USERS.KOV", u);
         },
         // Not taken for carried: what is left is the weak sign of the halves.
         already, already, "USERS.KOV: its 2048-byte records hold their texts in their first half only", false, true},
        {"converted with every user dropped, its record gone",
         [](const inst& d, const prog&) {
             d.put("USERS.KOV", "");
             d.put("USERS.OLD", records::user("", "no short text") + records::user("  ", "blanks"));
         },
         already, already, "USERS.KOV: empty, beside USERS.OLD, a version 1.0x user file", false},
        {"converted, its marks cleared, nothing else left",
         [](const inst& d, const prog& p) {
             if (p.size == 1024) {  // records with texts, where the halves tell
                 std::string u;
                 for (int i = 0; i < 3; i++) u += records::v180wb_texts(i);
                 d.put("USERS.KOV", u);
                 ASSERT_EQ(d.run(p.exe).status, 0);
             } else {
                 converted(d, p, 3);
             }
             std::string u = d.get("USERS.KOV");
             for (size_t at = 0; at < u.size(); at += v182::size) u[at + v182::mark] = 0;
             d.put("USERS.KOV", u);
             std::filesystem::remove(d.path("UPGRADE.LOG"));
             std::filesystem::remove(d.path("USERS.OLD"));
         },
         already, already, "USERS.KOV: its 2048-byte records hold their texts in their first half only", false,
         true},
        {"put back from a copy, the record left",
         [](const inst& d, const prog& p) {
             converted(d, p, 3);
             d.put("USERS.KOV", d.get("USERS.OLD"));
             std::filesystem::remove(d.path("USERS.OLD"));
         },
         already, already, "yet USERS.KOV is in an old layout: once the installation is put back, remove UPGRADE.LOG",
         false},
        {"an UPGRADE.LOG of someone else's",
         [](const inst& d, const prog& p) {
             d.put("USERS.KOV", users(p, 2));
             d.put("UPGRADE.LOG", "notes of the operator\r\n");
         },
         notours, notours, "UPGRADE.LOG: not a record of this tool, and left as it is", false},
        {"one record short of converted",
         [](const inst& d, const prog&) {
             std::string u = converted182(3);
             u[v182::size + v182::mark] = '!';
             d.put("USERS.KOV", u);
         },
         // Mixed content on another row's record size: no program is named.
         notlift, "", "its records read plainly as no version, and its length is no whole number of 787-byte records",
         false},
        {"one byte short of converted",
         [](const inst& d, const prog&) {
             std::string u = converted182(3);
             u[2 * 2048 + 1024] = 1;
             d.put("USERS.KOV", u);
         },
         notlift, "", "its records read plainly as no version, and its length is no whole number of 787-byte records",
         false},
        {"the other version's size, records with one text each",
         [](const inst& d, const prog& p) {
             std::string rec(p.size == 787 ? 1024 : 787, '\0');
             rec[0] = 'x';
             d.put("USERS.KOV", rec + rec + rec);
         },
         notlift, nothop, "its records read plainly as no version, and its length is no whole number of ", false},
        // Against the length, content decides nothing on fewer than eight
        // records that hold something.
        {"the other version's size, its content plainly this one's on five records or four",
         [](const inst& d, const prog& p) {
             d.put("USERS.KOV", p.size == 787 ? records::olds(787, 6).substr(0, 4096) : [] {
                 std::string u;
                 for (int i = 0; i < 4; i++) u += records::v180wb_texts(i);
                 return u + std::string(6 * 787 - 4096, '\0');
             }());
         },
         notlift, nothop, "and its records read as both versions", false},
        {"the other version's size, its content plainly this one's on eight records",
         [](const inst& d, const prog& p) {
             d.put("USERS.KOV", p.size == 787 ? records::olds(787, 14).substr(0, 10240) : [] {
                 std::string u;
                 for (int i = 0; i < 8; i++) u += records::v180wb_texts(i);
                 return u + std::string(11 * 787 - 8192, '\0');
             }());
         },
         "", "", "", false},
        {"1024 users of version 1.0x: a length that fits both",
         [](const inst& d, const prog&) { d.put("USERS.KOV", records::olds(787, 1024)); }, "", nothop,
         "its records read as version 1.0x ones, not as version 1.80wb ones; kovlift converts it", false},
        {"787 users of version 1.80wb: a length that fits both",
         [](const inst& d, const prog&) {
             std::string u;
             for (int i = 0; i < 787; i++) u += records::v180wb_texts(i);
             d.put("USERS.KOV", u);
         },
         notlift, "", "its records read as version 1.80wb ones, not as version 1.0x ones; kovhop converts it", false},
        {"bytes that are no text of either layout, at a length that fits both",
         [](const inst& d, const prog&) { d.put("USERS.KOV", std::string(787 * 1024, '\x01')); }, notlift, nothop,
         "its records hold no text of either version, and bytes that are no text, so which version it is cannot be "
         "told",
         false},
    };
    for (const prog& p : progs())
        for (const refusecase& c : cases) {
            const std::string& message = p.size == 787 ? c.lift : c.hop;
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
#ifdef _WIN32
            if (c.links) continue;
#endif
            inst d;
            c.lay(d, p);
            if (::testing::Test::HasFatalFailure()) return;
            std::string before = d.snapshot(), orig = d.get("USERS.KOV");
            result r = d.run(p.exe, p.yes);
            if (message.empty()) {
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_THAT(r.out, EndsWith(alldone));
                continue;
            }
            EXPECT_EQ(r.out, p.banner + msg(message, p.bang));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(d.snapshot(), before);
            // And why, on standard error.
            EXPECT_THAT(r.err, StartsWith(std::string(p.name) + ": "));
            EXPECT_THAT(r.err, HasSubstr(c.why));
            // The check foresees it, whatever the examination stopped
            // before it learnt.
            args check = p.yes;
            check.push_back("--check");
            result k = d.run(p.exe, check);
            EXPECT_THAT(k.out, HasSubstr("\nVerdict: the run would stop with \"" + message + p.bang + "\".\n"));
            EXPECT_EQ(k.status, 1);
            EXPECT_EQ(d.snapshot(), before);
            // --force sets aside the version rule and the halves alone:
            // never what says more of the installation being converted, nor
            // a second name or a record.
            bool version = message == notlift || message == nothop || c.forced;
            if (!version) {
                EXPECT_THAT(r.err, Not(HasSubstr("--force")));
            }
            args force = p.yes;
            force.push_back("--force");
            result f = d.run(p.exe, force);
            EXPECT_EQ(f.status, version ? 0 : 1) << f.out;
            if (version) {
                EXPECT_EQ(d.get("USERS.OLD"), orig);
            } else {
                EXPECT_EQ(d.snapshot(), before);
            }
            // Two names of the users: what standard error says to do keeps
            // them, and the run then converts them.
            if (message == same) {
                if (r.err.find("with: mv USERS.OLD USERS.KOV") != std::string::npos)
                    std::filesystem::rename(d.path("USERS.OLD"), d.path("USERS.KOV"));
                else
                    std::filesystem::remove(d.path("USERS.OLD"));
                result again = d.run(p.exe, p.yes);
                EXPECT_EQ(again.status, 0) << again.out << again.err;
                EXPECT_EQ(d.get("USERS.OLD"), orig);
            }
        }
}

// Names in any case, as DOS found them: a copy made by tools that spell
// them in lower case converts, the files it makes are spelled as the
// installation spells its own, and every piece of advice names the files
// so; following it gets the run on. One name in two spellings is refused.
TEST(Both, NamesInAnyCase) {
#ifdef _WIN32
    const std::string mv = "ren ";
#else
    const std::string mv = "mv ";
#endif
    struct lowercase {
        const char* name;
        std::function<void(const inst&, const prog&)> lay;
        int status;
        std::vector<std::string> says;  // on standard error, {PROG} the program
        const char *from, *to;          // the advice followed: a rename, or a removal where to is null
        int after;                      // the status of the run after it
    };
    // A sound lower-case run in d of three old users.
    auto ran = [](const inst& d, const prog& p) {
        d.put("users.kov", users(p, 3));
        if (p.size == 787) d.put("action.kov", "h\na\nb\nc\n");
        ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
    };
    const lowercase rows[] = {
        {"converts", [](const inst& d, const prog& p) {
             d.put("users.kov", users(p, 3));
             d.put("users.old", "an earlier users.old");
             if (p.size == 787) d.put("action.kov", "h\na\nb\nc\n");
         }, 0, {}, "", nullptr, 1},
        {"cut off between its renames",
         [&](const inst& d, const prog& p) {
             ran(d, p);
             std::filesystem::rename(d.path("users.kov"), d.path("users.new"));
         },
         1, {"users.kov: a run was cut off between its two renames: users.old is the old user file and users.new "
             "the whole conversion of it; finish it with: " + mv + "users.new users.kov\n"},
         "users.new", "users.kov", 1},
        {"cut off before its renames",
         [](const inst& d, const prog& p) {
             auto lay = [&](const inst& e) {
                 e.put("users.kov", users(p, 3));
                 if (p.size == 787) e.put("action.kov", "h\na\nb\nc\n");
             };
             long n = callno(p.faulty, lay, os::call::rename, 2, p.yes);
             ASSERT_GT(n, 0);
             lay(d);
             ASSERT_EQ(d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":kill"}, p.yes).status, 128 + 9);
         },
         1, {"upgrade.log: a run of {PROG} ", " and was cut off before users.kov was replaced: put the record "
             "aside and run again: " + mv + "upgrade.log upgrade.cut\n"},
         "upgrade.log", "upgrade.cut", 0},
        {"put back from a copy, the record left",
         [&](const inst& d, const prog& p) {
             ran(d, p);
             std::filesystem::rename(d.path("users.old"), d.path("users.kov"));
         },
         1, {"upgrade.log: {PROG} ", " converted this installation on ", "yet users.kov is in an old layout: once the "
             "installation is put back, remove upgrade.log and run again\n"},
         "upgrade.log", nullptr, 0},
        {"converted, USERS.OLD beside it", ran, 1,
         {" converted this installation on ", "; '{PROG} --verify' compares users.kov with users.old\n"}, "", nullptr, 1},
        {"converted, USERS.OLD gone",
         [&](const inst& d, const prog& p) {
             ran(d, p);
             std::filesystem::remove(d.path("users.old"));
         },
         1, {" converted this installation on ", "; there is no users.old to compare it with\n"}, "", nullptr, 1},
        {"converted by its signature alone", [](const inst& d, const prog&) { d.put("users.kov", converted182(3)); }, 1,
         {"{PROG}: users.kov: every 2048-byte record in it is marked and ends as a converted one does; there is no "
          "users.old to compare it with\n"},
         "", nullptr, 1},
    };
    for (const prog& p : progs())
        for (const lowercase& row : rows) {
            SCOPED_TRACE(std::string(p.name) + ": " + row.name);
            inst d;
            row.lay(d, p);
            std::string before = d.snapshot();
            bool hadlist = d.has("actions.kov");  // kept as actions.old by the run that replaces it
            result r = d.run(p.exe, p.yes);
            EXPECT_EQ(r.status, row.status) << r.out << r.err;
            for (std::string say : row.says) {
                for (size_t at; (at = say.find("{PROG}")) != std::string::npos;) say.replace(at, 6, p.name);
                EXPECT_THAT(r.err, HasSubstr(say));
            }
            if (row.status != 0) {
                EXPECT_EQ(d.snapshot(), before);
                if (*row.from) {
                    if (row.to)
                        std::filesystem::rename(d.path(row.from), d.path(row.to));
                    else
                        std::filesystem::remove(d.path(row.from));
                    result again = d.run(p.exe, p.yes);
                    EXPECT_EQ(again.status, row.after) << again.out << again.err;
                    EXPECT_FALSE(d.has("upgrade.cut"));
                }
            }
            // Whatever ran, every name is spelled as the installation spells
            // its own, and the user file stands where it should.
            std::string names = d.names();
            EXPECT_EQ(names.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << names;
            if (row.status == 0 || row.after == 0) {
                EXPECT_EQ(names, p.size != 787 ? "upgrade.log users.kov users.old"
                                 : hadlist     ? "action.kov actions.kov actions.old upgrade.log users.kov users.old"
                                               : "action.kov actions.kov upgrade.log users.kov users.old");
                EXPECT_EQ(d.get("users.kov").size(), 3u * 2048);
                // And a second run knows its record under that spelling.
                result again = d.run(p.exe, p.yes);
                EXPECT_THAT(again.out, EndsWith(msg("USERS.KOV is already in the version 1.82 layout", p.bang)));
            }
        }
    // Any of the names in two spellings, beside a USERS.KOV that stands
    // once.
    const std::pair<const char*, const char*> twice[] = {
        {"USERS.KOV", "Users.Kov"}, {"USERS.OLD", "users.old"}, {"ACTIONS.KOV", "actions.kov"}};
    for (const prog& p : progs())
        for (auto [one, other] : twice) {
            SCOPED_TRACE(std::string(p.name) + ": " + one + " and " + other);
            inst d;
            d.put("USERS.KOV", users(p, 2));
            d.put(one, users(p, 1));
            d.put(other, users(p, 1));
            if (d.names().find(other) == std::string::npos) continue;  // a file system that does not tell case apart
            std::string before = d.snapshot();
            result r = d.run(p.exe, p.yes);
            EXPECT_EQ(r.out, p.banner + msg("Two files here differ only in the case of their names", p.bang));
            EXPECT_THAT(r.err, StartsWith(std::string(p.name) + ": " + one + " and " + other +
                                          ": one name in two spellings"));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(d.snapshot(), before);
        }
}

TEST(Both, AnotherRunAtWork) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: the lock is taken by the test with flock";
#else
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", users(p, 2));
        int fd = open(d.path("USERS.KOV").c_str(), O_RDONLY);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        std::string before = d.snapshot();
        result r = d.run(p.exe, p.yes);
        close(fd);
        EXPECT_EQ(r.out, p.banner + msg("USERS.KOV is in use by another run", p.bang));
        EXPECT_EQ(r.err, std::string(p.name) + ": USERS.KOV: locked by another run in this directory\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(d.snapshot(), before);
    }
#endif
}

// A failure in the middle of the conversion: said, with the system's
// reason; nothing renamed, the incomplete USERS.NEW removed.
TEST(Both, FailuresInTheConversion) {
    struct failcase {
        os::call call;
        int liftnth, hopnth;  // kovlift syncs its (empty) ACTIONS.NEW first
        const char* error;
        std::string message, reason;
    };
    const failcase cases[] = {
        {os::call::write, 1, 1, "enospc", "Can't write USERS.NEW", "USERS.NEW: " + reasonof("enospc")},
        {os::call::write, 1, 1, "eio", "Can't write USERS.NEW", "USERS.NEW: " + reasonof("eio")},
        {os::call::sync, 2, 1, "einval", "Can't write USERS.NEW", "USERS.NEW: " + reasonof("einval")},
        {os::call::chmod, 2, 1, "eacces", "Can't open USERS.NEW", "USERS.NEW: " + reasonof("eacces")},
    };
    for (const prog& p : progs())
        for (const failcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + os::callname(c.call) + " " + c.error);
            auto lay = [&](const inst& d) {
                d.put("USERS.KOV", users(p, 40));
                d.put("USERS.OLD", "earlier");
            };
            long n = callno(p.faulty, lay, c.call, p.size == 787 ? c.liftnth : c.hopnth);
            ASSERT_GT(n, 0);
            inst d;
            lay(d);
            result r = d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":" + c.error});
            EXPECT_THAT(r.out, EndsWith(msg(c.message, p.bang)));
            EXPECT_THAT(r.err, HasSubstr(std::string(p.name) + ": " + c.reason));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(d.get("USERS.KOV"), users(p, 40));
            EXPECT_EQ(d.get("USERS.OLD"), "earlier");
            EXPECT_FALSE(d.has("USERS.NEW"));
        }
}

// A replacement that cannot be done is no success.
TEST(Both, FailedReplacementIsNotDone) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", users(p, 2));
        d.mkdir("USERS.OLD");
        d.put("USERS.OLD/inside", "x");
        result r = d.run(p.exe, p.yes);
        EXPECT_THAT(r.out, EndsWith("Renaming USERS.KOV to USERS.OLD...Can't do!\n"
                                    "Renaming USERS.NEW to USERS.KOV...Can't do!" + notdone));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(d.get("USERS.KOV"), users(p, 2));
        EXPECT_EQ(d.get("USERS.NEW").size(), 2u * 2048);
    }
}

// Once the renames are made, a failure to make them durable or to mark the
// record done is named as what failed; the users are converted, the run
// says so, and its status says that the record does not.
TEST(Both, AfterTheRenamesWhatFailedIsNamed) {
    struct aftercase {
        os::call call;  // the first of these after the last rename
        std::string said;
    };
    const aftercase cases[] = {
        {os::call::syncdir, "the renames could not be made durable in the directory: " + reasonof("eio")},
        {os::call::write, "UPGRADE.LOG: " + reasonof("eio")},
        {os::call::sync, "UPGRADE.LOG: " + reasonof("eio")},
    };
    for (const prog& p : progs())
        for (const aftercase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + os::callname(c.call));
            auto lay = [&](const inst& d) { d.put("USERS.KOV", users(p, 2)); };
            std::vector<os::call> calls = calllog(p.faulty, lay, p.yes);
            size_t at = calls.size();
            while (at > 0 && calls[at - 1] != os::call::rename) at--;
            ASSERT_GT(at, 0u);
            while (at < calls.size() && calls[at] != c.call) at++;
            ASSERT_LT(at, calls.size());
            inst d;
            lay(d);
            result r = d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(at + 1) + ":eio"}, p.yes);
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.out, EndsWith(alldone));
            EXPECT_THAT(r.err, EndsWith(std::string(p.name) + ": " + c.said + "\n" + p.name +
                                        ": UPGRADE.LOG: still says begun: the renames are done all the same\n"));
            EXPECT_EQ(d.get("USERS.OLD"), users(p, 2));
            EXPECT_EQ(d.get("USERS.KOV").size(), 2u * 2048);
        }
}

TEST(Both, NewUserFileKeepsOwnerAndMode) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", users(p, 2));
        d.chmod("USERS.KOV", 0640);
#ifndef _WIN32
        if (root()) {
            ASSERT_EQ(chown(d.path("USERS.KOV").c_str(), 65534, 65534), 0);
        }
#endif
        std::string owner = d.owner("USERS.KOV");
        result r = d.run(p.exe);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(d.owner("USERS.KOV"), owner);
        EXPECT_EQ(d.get("USERS.KOV").size(), 2u * 2048);
    }
}

#ifndef _WIN32

// The operator is no root but a member of the installation's group: the
// new file cannot be given USERS.KOV's owner, but keeps its group, its
// bits and its access control list, and standard error says what was not
// kept.
TEST(Both, GroupAndAclKeptForAMemberOfTheGroup) {
    if (!root()) GTEST_SKIP() << "needs root to run the programs as another user: skipped";
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", users(p, 2));
        ASSERT_EQ(chown(d.dir.c_str(), 65534, 65534), 0);
        // Group 100, which the operator is in beside a primary group of
        // their own: the new file is made in the primary one.
        ASSERT_EQ(chown(d.path("USERS.KOV").c_str(), 0, 100), 0);
        d.chmod("USERS.KOV", 0640);
        if (std::system(("setfacl -m u:4242:r " + d.path("USERS.KOV") + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no access control lists here (setfacl failed): skipped";
        std::string acl = shell("getfacl -c " + d.path("USERS.KOV"));
        ASSERT_THAT(acl, HasSubstr("user:4242:r--"));
        result r = runas(d, p.exe, p.yes, 65534, 65534, 100);
        int status = r.status;
        std::string err = r.err;
        if (status == 127) GTEST_SKIP() << "the program is not reachable for user nobody here (a private build directory): skipped";
        EXPECT_EQ(status, 0) << err;
        EXPECT_THAT(err, HasSubstr(std::string(p.name) + ": USERS.NEW: its owner could not be kept from USERS.KOV"));
        EXPECT_EQ(d.owner("USERS.KOV"), "0640 65534:100");
#ifndef KOV_PLAIN_POSIX  // the extended attribute calls are Linux's own
        EXPECT_EQ(shell("getfacl -c " + d.path("USERS.KOV")), acl);
#endif
        EXPECT_EQ(d.get("USERS.KOV").size(), 2u * 2048);
    }
}

// Runs prog in d with the given descriptors closed, or with a file size
// limit; returns the wait status.
int runraw(const inst& d, const char* exe, bool closefds, long fsize, int outfd = -1) {
    cmdline a(exe);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(d.dir.c_str()) != 0) _exit(126);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(outfd >= 0 ? outfd : quiet, 1);
        dup2(quiet, 2);
        if (closefds) {
            close(0);
            close(1);
        }
        if (fsize > 0) {
            rlimit rl{(rlim_t)fsize, (rlim_t)fsize};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execvp(a.argv[0], a.argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return st;
}

// With standard input and output closed, no user file becomes the console.
TEST(Both, ClosedStandardDescriptors) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        // Enough records that the new file is written out while the
        // counter still runs: text on the wrong descriptor would show.
        const int n = 100;
        std::string old = users(p, n);
        d.put("USERS.KOV", old);
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        int st = runraw(d, p.exe, true, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        if (p.size == 787) {
            EXPECT_EQ(d.get("ACTIONS.KOV"), "NORMAL\r\nh\r\na\r\nb\r\nc\r\n");
        }
        std::string neu = d.get("USERS.KOV");
        ASSERT_EQ(neu.size(), (size_t)n * 2048);
        for (int i = 0; i < n; i++) {
            std::string rec = neu.substr((size_t)i * 2048, 2048), src = old.substr((size_t)i * p.size, p.size);
            EXPECT_EQ(p.size == 787 ? liftprops(rec, src) : hopprops(rec, src), "") << "record " << i;
        }
        EXPECT_EQ(d.get("USERS.OLD"), old);
    }
}

// A console that went away (a pipe into a pager that was quit) and a file
// size limit: reported as failed writes, never a death between renames.
TEST(Both, SignalsCannotCutTheReplacement) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        {
            inst d;
            d.put("USERS.KOV", users(p, 3));
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            close(fds[0]);  // nobody reads the console
            int st = runraw(d, p.exe, false, 0, fds[1]);
            close(fds[1]);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
            EXPECT_EQ(d.get("USERS.OLD"), users(p, 3));
            EXPECT_EQ(d.get("USERS.KOV").size(), 3u * 2048);
        }
        {
            inst d;
            d.put("USERS.KOV", users(p, 40));
            int st = runraw(d, p.exe, false, 8192);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
            EXPECT_EQ(d.get("USERS.KOV"), users(p, 40));
            EXPECT_FALSE(d.has("USERS.NEW"));
        }
        // A hang-up or terminate signal at any step of the replacement, from
        // the record's first byte to its last, waits for its end: both
        // renames are done and the record says so, then the signal ends the
        // program; a later run obeys the record.
        auto lay = [&](const inst& d) { d.put("USERS.KOV", users(p, 3)); };
        std::vector<os::call> calls = calllog(p.faulty, lay, p.yes);
        inst clean;
        lay(clean);
        std::string said = clean.run(p.exe, p.yes).err;
        size_t from = 0;  // the record made anew: the last file the run creates, its old name removed first
        for (size_t n = 0; n < calls.size(); n++)
            if (calls[n] == os::call::create) from = n;
        ASSERT_GT(from, 0u);
        for (size_t n = from; n <= calls.size(); n++)
            for (const char* sig : {"sighup", "sigterm"}) {
                SCOPED_TRACE(std::string(sig) + " at call " + std::to_string(n));
                inst d;
                lay(d);
                result r = d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":" + sig}, p.yes);
                EXPECT_EQ(r.status, 128 + (std::string(sig) == "sighup" ? SIGHUP : SIGTERM));
                // What the run said, and then what the signal left.
                EXPECT_EQ(r.err, said + p.name + ": interrupted once the upgrade was done; UPGRADE.LOG says done\n");
                EXPECT_EQ(d.get("USERS.OLD"), users(p, 3));
                EXPECT_EQ(d.get("USERS.KOV").size(), 3u * 2048);
                EXPECT_FALSE(d.has("USERS.NEW"));
                EXPECT_THAT(d.get("UPGRADE.LOG"),
                            EndsWith(p.size == 787 ? "\r\nstate: begun\r\nstate: users replaced\r\nstate: list "
                                                     "placed\r\nstate: done\r\n"
                                                   : "\r\nstate: begun\r\nstate: users replaced\r\nstate: done\r\n"));
                EXPECT_THAT(d.run(p.exe, p.yes).out,
                            EndsWith(msg("USERS.KOV is already in the version 1.82 layout", p.bang)));
            }
    }
}

#endif

}  // namespace

namespace {

// A run killed at each step of the replacement: the list is never in
// place before the users are, the next run tells what the cut left and
// the few commands that finish it, and once they are followed every
// reader takes the installation for upgraded (--verify saying the steps
// were finished by hand). A record put aside after a cut before the
// renames carries nothing of the list: none was placed.
TEST(Both, EachCutOfTheReplacementIsToldAndFinished) {
#ifdef _WIN32
    const std::string move = "ren", over = "move /y";
#else
    const std::string move = "mv", over = "mv";
#endif
    struct cutcase {
        const char* name;
        os::call call;  // the call the run is killed at
        int nth;
        bool lift;      // kovlift only: a step of the list
        std::string headline;  // the next run's message; "" where the directory shows the upgrade done
        std::string advice;    // its commands
    };
    // The record's own rename is the first, USERS.KOV's the second, the
    // earlier list's (kept as ACTIONS.OLD) the fourth.
    const cutcase cases[] = {
        {"before the first rename", os::call::rename, 2, false,
         "An earlier run was cut off before USERS.KOV was replaced",
         "put the record aside and run again: " + move + " UPGRADE.LOG UPGRADE.CUT\n"},
        {"between the renames", os::call::rename, 3, false, "An earlier run was cut off before USERS.KOV was replaced",
         "finish it with: " + move + " USERS.NEW USERS.KOV"},
        {"once the users were replaced", os::call::rename, 4, true,
         "An earlier run was cut off before ACTIONS.KOV was replaced",
         "finish it with: " + over + " ACTIONS.KOV ACTIONS.OLD, then: " + over + " ACTIONS.NEW ACTIONS.KOV\n"},
        {"between the list's renames", os::call::rename, 5, true,
         "An earlier run was cut off before ACTIONS.KOV was replaced",
         "finish it with: " + over + " ACTIONS.NEW ACTIONS.KOV\n"},
        {"once the list was placed", os::call::write, -1, false, "", ""},
    };
    for (const prog& p : progs())
        for (const cutcase& c : cases) {
            if (c.lift && p.size != 787) continue;
            SCOPED_TRACE(std::string(p.name) + ", " + c.name);
            bool lift = p.size == 787;
            auto lay = [&](const inst& d) {
                d.put("USERS.KOV", users(p, 3));
                if (lift) d.put("ACTION.KOV", "h\na\nb\nc\n");
                if (lift) d.put("ACTIONS.KOV", "earlier");
            };
            // -1: the last of its kind, the record's "done" line.
            std::vector<os::call> calls = calllog(p.faulty, lay, p.yes);
            long n = 0;
            for (long i = 0, k = c.nth; i < (long)calls.size(); i++)
                if (calls[(size_t)i] == c.call && (c.nth < 0 || --k == 0)) n = i + 1;
            ASSERT_GT(n, 0);
            inst d;
            lay(d);
            result killed = d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":kill"}, p.yes);
            ASSERT_EQ(killed.status, 128 + 9);
            bool usersdone = d.has("USERS.KOV") && d.get("USERS.KOV") != users(p, 3);
            if (lift) {
                // The earlier list stands until the users are replaced.
                EXPECT_TRUE(usersdone || d.get("ACTIONS.KOV") == "earlier") << d.get("ACTIONS.KOV");
            }
            std::string before = d.snapshot();
            result r = d.run(p.exe, p.yes);
            if (c.headline.empty()) {
                EXPECT_EQ(r.out, p.banner + msg("USERS.KOV is already in the version 1.82 layout", p.bang));
            } else {
                EXPECT_EQ(r.out, p.banner + msg(c.headline, p.bang));
                EXPECT_THAT(r.err, HasSubstr(c.advice));
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(d.snapshot(), before);
            // The commands, as the operator types them.
            if (r.err.find(" UPGRADE.LOG UPGRADE.CUT") != std::string::npos) {
                std::filesystem::rename(d.path("UPGRADE.LOG"), d.path("UPGRADE.CUT"));
                result again = d.run(p.exe, p.yes);
                EXPECT_EQ(again.status, 0) << again.out << again.err;
                EXPECT_FALSE(d.has("UPGRADE.CUT"));
                EXPECT_FALSE(d.has("ACTIONS.NEW"));
                EXPECT_THAT(d.get("UPGRADE.LOG"), Not(HasSubstr("by the run cut off on")));
            }
            if (size_t at = r.err.find("finish it with: "); at != std::string::npos) {
                if (lift && r.err.find(" USERS.NEW USERS.KOV") != std::string::npos) {
                    EXPECT_THAT(r.err, HasSubstr(", then: " + over + " ACTIONS.KOV ACTIONS.OLD, then: " + over +
                                                 " ACTIONS.NEW ACTIONS.KOV\n"));
                }
                // Each rename it names, in its order.
                std::string rest = r.err.substr(at + 16, r.err.find('\n', at) - at - 16);
                for (size_t from = 0; from < rest.size();) {
                    size_t end = std::min(rest.find(", then: ", from), rest.size());
                    std::string cmd = rest.substr(from, end - from);
                    from = end + 8;
                    cmd = cmd.substr(cmd.compare(0, over.size() + 1, over + " ") == 0 ? over.size() + 1
                                                                                      : move.size() + 1);
                    std::string a = cmd.substr(0, cmd.find(' ')), b = cmd.substr(cmd.find(' ') + 1);
                    std::filesystem::remove(d.path(b));
                    std::filesystem::rename(d.path(a), d.path(b));
                }
            }
            // Finished: refused as upgraded, and alike.
            result after = d.run(p.exe, p.yes);
            EXPECT_EQ(after.out, p.banner + msg("USERS.KOV is already in the version 1.82 layout", p.bang));
            EXPECT_EQ(d.get("USERS.OLD"), users(p, 3));
            if (lift) {
                EXPECT_EQ(d.get("ACTIONS.KOV"), "NORMAL\r\nh\r\na\r\nb\r\nc\r\n");
                EXPECT_EQ(d.get("ACTIONS.OLD"), "earlier");
            }
            result verified = d.run(p.exe, "", {}, args{"--verify"});
            EXPECT_EQ(verified.status, 0) << verified.out;
            bool byhand = d.get("UPGRADE.LOG").find("state: done") == std::string::npos;
            EXPECT_EQ(verified.out.find("UPGRADE.LOG: the run was cut off; the steps it left were finished by hand.\n") !=
                          std::string::npos,
                      byhand)
                << verified.out;
        }
}

// An interrupt says on standard error what the run left, headed as the
// program's other lines are, and then ends the program as the interrupt
// does: nothing written, new files the next run removes, or inside the
// replacement, once it is done or failed, after the run's own lines.
TEST(Both, AnInterruptSaysWhatItLeft) {
#ifdef _WIN32
    // A Ctrl-C as the console delivers one, to the handler the program
    // installed, which ends it with the status a Ctrl-C gives.
    const std::string how = "ctrlc";
    const int ended = (int)0xC000013Au;  // STATUS_CONTROL_C_EXIT
#else
    const std::string how = "sigint";
    const int ended = 128 + SIGINT;
#endif
    enum class left { nothing, written, done, failed };
    struct interruptcase {
        const char* name;
        std::function<void(const prog&, const inst&)> lay;
        std::string input;  // the answer to the question; --yes where empty
        args a;             // after it
        os::call c;         // the interrupt comes at the nth of these
        int nth;
        left what;
        std::string lists;  // kovlift's new files but USERS.NEW, in the line
    };
    auto plain = [](const prog& p, const inst& d) {
        d.put("USERS.KOV", users(p, 3));
        if (p.size != 787) return;
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
        d.put("ACTIONS.KOV", "earlier");
    };
    const interruptcase cases[] = {
        {"--check", plain, "", {"--check"}, os::call::read, 1, left::nothing, ""},
        {"--check of a directory named", plain, "", {"--check", "."}, os::call::read, 1, left::nothing, ""},
        {"--verify",
         [&](const prog& p, const inst& d) {
             plain(p, d);
             d.run(p.exe, p.yes);
         },
         "", {"--verify"}, os::call::read, 1, left::nothing, ""},
        // USERS.NEW's room is taken as soon as it is made.
        {"while USERS.NEW is written", plain, "", {}, os::call::reserve, 1, left::written, "ACTIONS.NEW and "},
        {"while USERS.NEW is written, the merge declined", plain, "n", {}, os::call::reserve, 1, left::written, ""},
        // The record's rename, then USERS.KOV's.
        {"inside the replacement", plain, "", {}, os::call::rename, 2, left::done, ""},
        {"inside a replacement that fails",
         [&](const prog& p, const inst& d) {
             plain(p, d);
             d.mkdir("USERS.OLD");
             d.put("USERS.OLD/inside", "x");
         },
         "", {}, os::call::rename, 2, left::failed, ""},
    };
    for (const prog& p : progs())
        for (const interruptcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            if (p.size != 787 && !c.input.empty()) continue;  // kovhop asks nothing
            args a = c.input.empty() ? p.yes : args{};
            a.insert(a.end(), c.a.begin(), c.a.end());
            auto lay = [&](const inst& d) { c.lay(p, d); };
            long n = callno(p.faulty, lay, c.c, c.nth, a);
            ASSERT_GT(n, 0);
            // The same run without the interrupt.
            inst clean;
            lay(clean);
            result whole = clean.run(p.exe, c.input, {}, a);
            inst d;
            lay(d);
            std::string before = d.snapshot();
            result r = d.run(p.faulty, c.input, {"KOV_FAULT=" + std::to_string(n) + ":" + how}, a);
            EXPECT_EQ(r.status, ended);
            std::string head = std::string(p.name) + ": " + (c.a.size() == 2 ? c.a[1] + ": " : "");
            switch (c.what) {
            case left::nothing:
                EXPECT_EQ(r.err, head + "interrupted; nothing was written\n");
                EXPECT_EQ(d.snapshot(), before);
                break;
            case left::written: {
                std::string lists = p.size == 787 ? c.lists : "";
                EXPECT_EQ(r.err, head + "interrupted; nothing was replaced, and the next run removes " + lists +
                                     "USERS.NEW\n");
                EXPECT_EQ(d.get("USERS.KOV"), users(p, 3));
                EXPECT_TRUE(d.has("USERS.NEW"));
                EXPECT_EQ(d.has("ACTIONS.NEW"), !lists.empty());
                // As it says: the next run removes them.
                result next = d.run(p.exe, c.input, {}, a);
                EXPECT_EQ(next.status, 0) << next.err;
                EXPECT_FALSE(d.has("USERS.NEW"));
                EXPECT_FALSE(d.has("ACTIONS.NEW"));
                EXPECT_EQ(d.get("USERS.OLD"), users(p, 3));
                break;
            }
            case left::done:
                EXPECT_EQ(whole.status, 0);
                EXPECT_EQ(r.out, whole.out);
                EXPECT_EQ(r.err, whole.err + head + "interrupted once the upgrade was done; UPGRADE.LOG says done\n");
                EXPECT_THAT(d.get("UPGRADE.LOG"), EndsWith("state: done\r\n"));
                EXPECT_EQ(d.get("USERS.OLD"), users(p, 3));
                break;
            case left::failed:
                EXPECT_EQ(whole.status, 1);
                EXPECT_FALSE(whole.err.empty());
                EXPECT_EQ(r.out, whole.out);
                EXPECT_EQ(r.err, whole.err + head + "interrupted\n");
                EXPECT_EQ(d.get("USERS.KOV"), users(p, 3));
                break;
            }
        }
}

// A record that says no more than its first line: it is obeyed, and the
// advice says what it lacks rather than making it up.
TEST(Both, ARecordOfItsFirstLineAlone) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", users(p, 2));
        d.put("UPGRADE.LOG", "kov-upgrade record 1\r\n");
        result r = d.run(p.exe, p.yes);
        EXPECT_EQ(r.out, p.banner + msg("An earlier run was cut off before USERS.KOV was replaced", p.bang));
        EXPECT_THAT(r.err, HasSubstr("a run of a program the record does not name began on a day the record does "
                                     "not name and was cut off"));
    }
}

// A record of any length is read: one of a run that cut a great many lines
// is the run's own, obeyed, and --merge-only adds its line to the whole of
// it.
TEST(Both, ARecordOfAnyLength) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", users(p, 2));
        ASSERT_EQ(d.run(p.exe, p.yes).status, 0);
        std::string log = d.get("UPGRADE.LOG");
        size_t at = log.find("\r\n") + 2;
        std::string cuts;
        for (int n = 1; cuts.size() < (17u << 20); n++) cuts += "cut: ACTION.KOV line " + std::to_string(n) + ", to 254 characters\r\n";
        log.insert(at, cuts);
        d.put("UPGRADE.LOG", log);
        result again = d.run(p.exe, p.yes);
        EXPECT_EQ(again.out, p.banner + msg("USERS.KOV is already in the version 1.82 layout", p.bang));
        if (p.size == 787) {
            d.put("ACTION.KOV", "h\na\nb\nc\n");
            ASSERT_EQ(d.run(p.exe, args{"--merge-only", "--yes"}).status, 0);
            std::string now = d.get("UPGRADE.LOG");
            EXPECT_EQ(now.substr(0, log.size()), log);
            EXPECT_THAT(now.substr(log.size()),
                        testing::AllOf(testing::StartsWith("merge-only: begun, ACTIONS.KOV\r\nmerge: wrote ACTIONS.KOV (1 "
                                                           "entry), replacing the earlier one, by kovlift "
                                                           "--merge-only on "),
                                       EndsWith("\r\nmerge-only: done\r\n")));
        }
    }
}

// A run cut off before its renames, on a file whose version cannot be
// told (one the run was forced to convert): the file is no conversion, so
// the run was cut off, whatever the file's layout.
TEST(Both, ACutOffRunWhateverTheLayout) {
    std::string noise(3000, 0);  // a multiple of neither record size
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (char)(i * 7 % 31);
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", noise);
        d.put("UPGRADE.LOG", "kov-upgrade record 1\r\nstate: begun\r\n");
        result r = d.run(p.exe, p.yes);
        EXPECT_EQ(r.out, p.banner + msg("An earlier run was cut off before USERS.KOV was replaced", p.bang));
        EXPECT_EQ(r.status, 1);
    }
}

// Every name the examination reads is seen as it stands: a link to
// nothing, a FIFO, a device is refused with the message the name has,
// before anything is written; a missing list is no failure, a link to
// nothing in its place is.
TEST(Both, NamesAsTheyStand) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: symbolic links and FIFOs are made by the test with POSIX calls";
#else
    struct standcase {
        const char* name;
        bool lift;  // kovlift only
        std::string message, reason;
    };
    const standcase cases[] = {
        {"UPGRADE.LOG", false, "Can't read UPGRADE.LOG", ""},
        {"UPGRADE.CUT", false, "Can't read UPGRADE.CUT", ""},
        {"USERS.KOV", false, "Can't open USERS.KOV", ""},
        {"ACTION.KOV", true, "Can't open ACTION.KOV", ""},
        {"TALKTYPE.KOV", true, "Can't open TALKTYPE.KOV", ""},
        {"ACTIONS.KOV", true, "Can't open ACTIONS.KOV", ""},
    };
    for (const prog& p : progs())
        for (const standcase& c : cases)
            for (const char* kind : {"a link to nothing", "a FIFO", "a link to a device"}) {
                if (c.lift && p.size != 787) continue;
                SCOPED_TRACE(std::string(p.name) + ": " + c.name + ", " + kind);
                inst d;
                d.put("USERS.KOV", users(p, 2));
                if (p.size == 787) d.put("ACTION.KOV", "h\na\nb\nc\n");
                std::filesystem::remove(d.path(c.name));
                std::string k = kind;
                if (k == "a FIFO")
                    ASSERT_EQ(mkfifo(d.path(c.name).c_str(), 0600), 0);
                else
                    d.symlink(c.name, k == "a link to nothing" ? d.path("nowhere") : "/dev/zero");
                std::string before = d.snapshot();
                result r = d.run(p.exe, p.yes);
                EXPECT_EQ(r.out, p.banner + msg(c.message, p.bang)) << r.err;
                EXPECT_THAT(r.err, HasSubstr(std::string(p.name) + ": " + c.name + ": " +
                                             (k == "a link to nothing" ? "A symbolic link that leads nowhere"
                                                                       : "Not a regular file")));
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(d.snapshot(), before);
            }
#endif
}

}  // namespace

namespace {

// A system whose look at one name fails with an I/O error.
class blindto : public seam::wrap {
public:
    blindto(os::sys& to, std::string name) : wrap(to), name_(std::move(name)) {}
    os::err look(const char* n, bool follow, os::info* i) override {
        return name_ == n ? seam::code("eio") : wrap::look(n, follow, i);
    }

private:
    std::string name_;
};

// A name the examination cannot look at is named in the refusal, not
// taken for USERS.KOV, and --check says the same without a sample it never
// took.
TEST(Both, ALookThatFailsNamesItsFile) {
    struct blindcase {
        const char* name;
        std::string message;
        bool sampled;  // the examination had sampled USERS.KOV by then
    };
    const blindcase cases[] = {
        {"USERS.OLD", "Can't read USERS.OLD", false},
        {"USERS.NEW", "Can't read USERS.NEW", true},
    };
    for (const prog& p : progs())
        for (const blindcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            seam::memfs fs;
            fs.put("USERS.KOV", users(p, 2));
            blindto sys(fs, c.name);
            result r = inprocess(fs, sys, p, p.yes);
            EXPECT_EQ(r.out, p.banner + msg(c.message, p.bang));
            // In the words of the system the run had: the one in memory.
            char eio[200];
            fs.words(seam::code("eio"), eio, sizeof eio);
            EXPECT_EQ(r.err, std::string(p.name) + ": " + c.name + ": " + eio + "\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(fs.names(), "USERS.KOV");
            args check = p.yes;
            check.push_back("--check");
            result k = inprocess(fs, sys, p, check);
            EXPECT_THAT(k.out, HasSubstr("\nUSERS.KOV: " + std::to_string(2 * p.size) + " bytes, 2 records of "));
            EXPECT_EQ(k.out.find("Sampled records:") != std::string::npos, c.sampled) << k.out;
            EXPECT_THAT(k.out, HasSubstr("Verdict: the run would stop with \"" + c.message + p.bang + "\".\n"));
            EXPECT_EQ(k.status, 1);
        }
}

// A system whose every write fails with one error.
class refusing : public seam::wrap {
public:
    refusing(os::sys& to, os::err e) : wrap(to), e_(e) {}
    os::err write(os::handle, const void*, size_t, uint64_t) override { return e_; }

private:
    os::err e_;
};

// A write refused as a matter of rights (EPERM, EACCES) where the disk has
// not a cluster left is a full disk, named as one, with the file system's
// own words after; where there is room, or for another error, the words
// are the system's alone.
TEST(Both, ARefusedWriteOnAFullDiskIsAFullDisk) {
    // The codes of the system in memory, which are POSIX's on every system.
    struct refusedcase {
        const char* error;
        os::err code;
        bool full;
        bool named;  // told as a full disk
    };
    const refusedcase cases[] = {
        {"EPERM", EPERM, true, true},   {"EACCES", EACCES, true, true},  {"EIO", EIO, true, false},
        {"EPERM", EPERM, false, false}, {"EACCES", EACCES, false, false},
    };
    for (const prog& p : progs())
        for (const refusedcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.error + (c.full ? " on a full disk" : " with room left"));
            seam::memfs fs;
            fs.put("USERS.KOV", users(p, 2));
            // A few blocks left: room for what is taken ahead, less than the
            // largest cluster.
            if (c.full) fs.capacity = 8 * fs.block;
            refusing sys(fs, c.code);
            result r = inprocess(fs, sys, p, p.yes);
            char said[200];
            fs.words(c.code, said, sizeof said);
            std::string why = c.named ? std::string("no room left on the disk (the file system said: ") + said + ")" : said;
            // (kovlift says first that it found no lists.)
            EXPECT_THAT("\n" + r.err,
                        testing::EndsWith("\n" + std::string(p.name) + ": USERS.NEW: " + why + "\n"));
            EXPECT_THAT(r.out, HasSubstr(msg("Can't write USERS.NEW", p.bang)));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(fs.get("USERS.KOV"), users(p, 2));
        }
}

// A system that will not let UPGRADE.LOG be read: its opening refused, or
// a read of it failing part way.
class unreadablerecord : public seam::wrap {
public:
    unreadablerecord(os::sys& to, bool opens) : wrap(to), opens_(opens) {}
    os::err openr(const char* n, bool follow, os::handle* h, os::info* i) override {
        bool log = std::string(n) == "UPGRADE.LOG";
        if (log && !opens_) return seam::code("eacces");
        os::err e = wrap::openr(n, follow, h, i);
        if (log && !e) log_ = *h, open_ = true;
        return e;
    }
    os::err read(os::handle h, void* buf, size_t n, uint64_t off, size_t* got) override {
        return open_ && h == log_ ? seam::code("eio") : wrap::read(h, buf, n, off, got);
    }

private:
    bool opens_, open_ = false;
    os::handle log_{};
};

// Can't read UPGRADE.LOG: what standard error advises goes by what stands
// there, and never says to delete it.
TEST(Both, WhyTheRecordCannotBeRead) {
    struct unreadcase {
        const char* name;
        std::function<void(const inst&)> lay;  // nullptr: in memory, opens says whether it opens
        bool opens;
        std::string advice;
    };
    const unreadcase cases[] = {
#ifndef _WIN32
        {"a link that leads nowhere", [](const inst& d) { d.symlink("UPGRADE.LOG", "elsewhere/UPGRADE.LOG"); }, false,
         "UPGRADE.LOG: a symbolic link to elsewhere/UPGRADE.LOG, which leads nowhere: where the record it led to is on "
         "a disk that is not there now, bring it back and run again; else put the link aside and run again: mv "
         "UPGRADE.LOG UPGRADE.LNK\n"},
#endif
        {"a directory", [](const inst& d) { d.mkdir("UPGRADE.LOG"); }, false,
         "UPGRADE.LOG: a directory, where a record is a file: see what it holds, move it away, and run again\n"},
        {"no right to read it", nullptr, false,
         "UPGRADE.LOG: this account may not read it: make it readable (or run as its owner) and run again; it may be "
         "the record of an earlier run: do not delete it unread\n"},
        {"a read error", nullptr, true,
         "UPGRADE.LOG: a read error part way: copy what can be read of it and keep the copy (it may be the record of "
         "an earlier run), then run again once it reads whole\n"},
    };
    for (const prog& p : progs())
        for (const unreadcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            result r;
            if (c.lay) {
                inst d;
                d.put("USERS.KOV", users(p, 2));
                c.lay(d);
                std::string before = d.snapshot();
                r = d.run(p.exe, p.yes);
                EXPECT_EQ(d.snapshot(), before);
            } else {
                seam::memfs fs;
                fs.put("USERS.KOV", users(p, 2));
                fs.put("UPGRADE.LOG", "kov-upgrade record 1\r\n");
                unreadablerecord sys(fs, c.opens);
                r = inprocess(fs, sys, p, p.yes);
                EXPECT_EQ(fs.names(), "UPGRADE.LOG USERS.KOV");
            }
            EXPECT_EQ(r.out, p.banner + msg("Can't read UPGRADE.LOG", p.bang));
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, StartsWith(std::string(p.name) + ": UPGRADE.LOG: "));
            EXPECT_THAT(r.err, EndsWith(std::string(p.name) + ": " + c.advice));
            EXPECT_THAT(r.err, Not(HasSubstr("delete it\n")));
        }
}

// What a cut or a failure left of the list is settled only as it truly
// stands: a list waits for the users' renames to be on the disk; an
// ACTIONS.NEW in part between the renames is never advised into place; a
// --merge-only declined after a run cut off before its list ends that
// list for good, and nothing says a list was placed.
TEST(Both, WhatIsLeftOfTheListIsToldAsItStands) {
    const prog& p = liftprog();
#ifdef _WIN32
    const std::string move = "ren";
#else
    const std::string move = "mv";
#endif
    auto lay = [&](const inst& d) {
        d.put("USERS.KOV", users(p, 3));
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("ACTIONS.KOV", "earlier");
    };
    std::vector<os::call> calls = calllog(p.faulty, lay, p.yes);
    // The nth call of a kind (from 1).
    auto nth = [&](os::call c, int n) {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i] == c && --n == 0) return (long)i + 1;
        return 0L;
    };
    {
        SCOPED_TRACE("the users' renames not durable");
        long n = 0;  // the first sync of the directory after the third rename, the users' last
        for (size_t i = (size_t)nth(os::call::rename, 3); i < calls.size() && !n; i++)
            if (calls[i] == os::call::syncdir) n = (long)i + 1;
        ASSERT_GT(n, 0);
        inst d;
        lay(d);
        result r = d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":eio"}, p.yes);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("the renames could not be made durable in the directory"));
        EXPECT_EQ(d.get("ACTIONS.KOV"), "earlier");
        EXPECT_TRUE(d.has("ACTIONS.NEW"));
        EXPECT_THAT(d.get("UPGRADE.LOG"), EndsWith("state: begun\r\n"));
    }
    {
        SCOPED_TRACE("cut between the renames, ACTIONS.NEW in part");
        inst d;
        lay(d);
        ASSERT_EQ(d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(nth(os::call::rename, 3)) + ":kill"}, p.yes).status,
                  128 + 9);
        std::string list = d.get("ACTIONS.NEW");
        ASSERT_GT(list.size(), 3u);
        d.put("ACTIONS.NEW", list.substr(0, list.size() - 3));
        result r = d.run(p.exe, p.yes);
        EXPECT_EQ(r.out, p.banner + msg("An earlier run was cut off before USERS.KOV was replaced", p.bang));
        EXPECT_THAT(r.err, HasSubstr("finish it with: " + move + " USERS.NEW USERS.KOV, then: kovlift --merge-only\n"));
    }
    {
        SCOPED_TRACE("a --merge-only declined after a run cut off before its list");
        inst d;
        lay(d);
        ASSERT_EQ(d.run(p.faulty, "", {"KOV_FAULT=" + std::to_string(nth(os::call::rename, 4)) + ":kill"}, p.yes).status,
                  128 + 9);
        ASSERT_TRUE(d.has("ACTIONS.NEW"));
        result m = d.run(p.exe, "n", {}, args{"--merge-only"});
        EXPECT_EQ(m.status, 0) << m.out << m.err;
        EXPECT_FALSE(d.has("ACTIONS.NEW"));
        EXPECT_EQ(d.get("ACTIONS.KOV"), "earlier");
        EXPECT_EQ(d.run(p.exe, p.yes).out, p.banner + msg("USERS.KOV is already in the version 1.82 layout", p.bang));
        result v = d.run(p.exe, args{"--verify"});
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_THAT(v.out, HasSubstr("ACTIONS.KOV: not compared"));
        EXPECT_THAT(v.out, HasSubstr("UPGRADE.LOG: the run was cut off before its list took its place; a --merge-only "
                                     "after it kept ACTIONS.KOV.\n"));
        EXPECT_THAT(v.out, Not(HasSubstr("finished by hand")));
    }
}

// --merge-only beside a record it cannot read: it may be the upgrade's,
// whose list the merge would replace without a word in it; refused as the
// run is, the list as it was.
TEST(Both, AMergeBesideARecordItCannotRead) {
    const prog& p = liftprog();
    for (bool opens : {false, true}) {
        SCOPED_TRACE(opens ? "a read error" : "no right to read it");
        seam::memfs fs;
        fs.put("USERS.KOV", converted182(2));
        fs.put("ACTION.KOV", "h\na\nb\nc\n");
        fs.put("ACTIONS.KOV", "mine\r\n");
        fs.put("UPGRADE.LOG", "kov-upgrade record 1\r\n");
        unreadablerecord sys(fs, opens);
        result r = inprocess(fs, sys, p, {"--merge-only", "--yes"});
        EXPECT_EQ(r.out, p.banner + msg("Can't read UPGRADE.LOG", p.bang));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(fs.get("ACTIONS.KOV"), "mine\r\n");
        EXPECT_EQ(fs.names(), "ACTION.KOV ACTIONS.KOV UPGRADE.LOG USERS.KOV");
    }
}

// What stands under ACTIONS.NEW beside a record put aside decides whether
// the list that record says was written is carried: not where the list
// plainly never took its place (a file there), nor where that cannot be
// told, which standard error then says; a link to a file is no list of a
// run's, and where no line is left out nothing is said.
TEST(Both, ACarriedMergeAndWhatStandsUnderActionsNew) {
    const prog& p = liftprog();
    const std::string wrote = "merge: wrote ACTIONS.KOV (1 entry)\r\n", declined = "merge: declined, ACTIONS.KOV kept\r\n";
    const std::string told = "kovlift: ACTIONS.NEW: cannot tell whether it is there (";
    struct standcase {
        const char* name;
        std::string merges;  // the record put aside's merge lines
        std::function<void(const inst&)> lay;
        bool blind;          // a look at ACTIONS.NEW fails with EIO (in memory)
        bool carried, said;
        // The version that wrote the record put aside: one that places the
        // list only after the users placed none before it was cut off.
        const char* version = "1.0.0";
    };
    const standcase cases[] = {
        {"nothing there", wrote, [](const inst&) {}, false, true, false},
        {"a file there", wrote, [](const inst& d) { d.put("ACTIONS.NEW", "x"); }, false, false, false},
        {"a look that fails", wrote, nullptr, true, false, true},
        {"a look that fails, nothing to leave out", declined, nullptr, true, true, false},
        {"this version's record, nothing there", wrote, [](const inst&) {}, false, false, false, KOV_VERSION},
        {"this version's record, declined", declined, [](const inst&) {}, false, false, false, KOV_VERSION},
        {"this version's record, a look that fails", wrote, nullptr, true, false, false, KOV_VERSION},
#ifndef _WIN32
        {"a link to a file", wrote,
         [](const inst& d) {
             d.put("target", "x");
             d.symlink("ACTIONS.NEW", "target");
         },
         false, true, false},
        {"a link to itself", wrote, [](const inst& d) { d.symlink("ACTIONS.NEW", "ACTIONS.NEW"); }, false, false,
         true},
#endif
    };
    for (const standcase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = "kov-upgrade record 1\r\nprogram: kovlift " + std::string(c.version) +
                                "\r\ndate: 2026-12-01\r\n" + c.merges + "state: begun\r\n";
        result r;
        std::string log;
        if (c.blind) {
            seam::memfs fs;
            fs.put("USERS.KOV", users(p, 3));
            fs.put("ACTION.KOV", "h\na\nb\nc\n");
            fs.put("ACTIONS.KOV", "earlier");
            fs.put("UPGRADE.CUT", cut);
            fs.answer = 'n';
            blindto sys(fs, "ACTIONS.NEW");
            r = inprocess(fs, sys, p, {});
            log = fs.get("UPGRADE.LOG");
        } else {
            inst d;
            d.put("USERS.KOV", users(p, 3));
            d.put("ACTION.KOV", "h\na\nb\nc\n");
            d.put("ACTIONS.KOV", "earlier");
            d.put("UPGRADE.CUT", cut);
            c.lay(d);
            r = d.run(p.exe, "n");
            log = d.get("UPGRADE.LOG");
        }
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string carried = c.merges.substr(0, c.merges.size() - 2) + ", by the run cut off on 2026-12-01\r\n";
        EXPECT_EQ(log.find(carried) != std::string::npos, c.carried) << log;
        EXPECT_THAT(log, HasSubstr(declined + "state: begun\r\nstate: users replaced\r\nstate: done\r\n"));
        EXPECT_EQ(r.err.find(told) != std::string::npos, c.said) << r.err;
        if (c.said) {
            EXPECT_THAT(r.err, HasSubstr("); the merge carried from UPGRADE.CUT is left out\n"));
        }
    }
}

}  // namespace
