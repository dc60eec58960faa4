// Who may read what a run makes, and where root works at all: no file a
// run makes is readable by an account that could not read the files its
// bytes come from, and root refuses a directory that another account can
// change, before it opens anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform.h"
#include "progs.h"
#include "records.h"
#include "seam.h"
#include "texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#endif

namespace {

using testing::HasSubstr;

#ifndef _WIN32

// Whether an account could open the file for reading: asked of the
// system itself, in a process with that account's rights.
bool canread(const std::string& path, uid_t uid, gid_t gid) {
    pid_t pid = fork();
    if (pid == 0) {
        gid_t g = gid;
        if (setgroups(1, &g) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        int fd = open(path.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Whether an account could make a name in the directory: asked of the
// system itself, in a process with that account's user, group and one
// more group.
bool canchange(const std::string& dir, uid_t uid, gid_t gid, gid_t member) {
    pid_t pid = fork();
    if (pid == 0) {
        gid_t g = member;
        if (setgroups(1, &g) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        std::string name = dir + "/made by " + std::to_string(uid);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        _exit(fd >= 0 && unlink(name.c_str()) == 0 ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A file of /etc as it stands, with lines added (after the line that
// starts with after, where that is given, else at the end).
std::string etcwith(const std::string& file, const std::string& line, const std::string& after = "") {
    std::ifstream in("/etc/" + file);
    std::string text, l;
    bool put = false;
    while (std::getline(in, l)) {
        if (!put && !after.empty() && l.compare(0, after.size(), after) == 0) {
            text += l + line + "\n";
            put = true;
            continue;
        }
        text += l + "\n";
    }
    return put || !after.empty() ? text : text + line + "\n";
}

// Runs prog in d, as root, with files of /etc in the place of the
// system's (its accounts as another system has them), bound over them in
// a mount namespace of its own so that nothing else sees them. Status
// 126: no such namespace here.
result withetc(const inst& d, const char* exe, const args& a, const std::map<std::string, std::string>& etc) {
#ifndef __linux__
    (void)d, (void)exe, (void)a, (void)etc;
    return {126, "", ""};
#else
    inst files;
    for (const auto& [name, text] : etc) files.put(name, text);
    return runchild(d, exe, a, [&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 126;
        for (const auto& f : etc)
            if (mount(files.path(f.first).c_str(), ("/etc/" + f.first).c_str(), nullptr, MS_BIND, nullptr) != 0)
                return 126;
        return 0;
    });
#endif
}

void own(const inst& d, const std::string& name, uid_t uid, gid_t gid, unsigned mode) {
    ASSERT_EQ(chown(d.path(name).c_str(), uid, gid), 0);
    d.chmod(name, mode);
}

bool setfacl(const std::string& args) { return std::system(("setfacl " + args + " 2>/dev/null").c_str()) == 0; }

// Whether setfacl (the acl package) is there at all: a build machine
// without it leaves out the rows that set access lists, saying so; where
// it is there and fails, the row fails.
bool havesetfacl() { return std::system("command -v setfacl >/dev/null 2>&1") == 0; }

// A row whose access lists could not be set: left out where the tool is
// missing, else a failure.
void nolists(const char* row) {
    if (havesetfacl())
        ADD_FAILURE() << "no access control lists here (setfacl failed)";
    else
        std::printf("skipped, for setfacl (the acl package) is not installed: %s\n", row);
}

// The accounts of the scenes: an attacker, the service that runs KOV, and
// a member of the group users (100).
const uid_t attacker = 4242, service = 65534;

#endif

// Root in a directory that another account can change: refused before
// anything is opened, the check too, saying who can change it and what to
// run instead.
TEST(Rights, RootRefusesADirectoryOthersCanChange) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: the rule is POSIX's (docs/rights.md says why)";
#else
    if (!root()) GTEST_SKIP() << "needs root: skipped";
    inst secrets;
    secrets.put("shadow", "root's own\n");
    secrets.chmod("shadow", 0600);
    struct groundcase {
        const char* name;
        std::function<bool(const inst&)> lay;  // false: no access lists here
        std::string who, instead;              // in what standard error says
        // Where the build reads no access lists (the other POSIX systems),
        // write by the group class may be any account's, root's own group
        // too: what it says then, where that differs.
        std::string plainwho = "", plaininstead = "";
        // The system's account files as the row has them, in place of
        // /etc's own for the program's runs.
        std::map<std::string, std::string> etc = {};
        // An account, not root, that the kernel lets change the directory
        // (its user, group and one more group), until the rights are taken
        // away as the program says.
        bool asked = false;
        uid_t uid = 0;
        gid_t gid = 0, member = 0;
    };
    const groundcase cases[] = {
        {"an attacker's directory, a list that leads to root's file",
         [&](const inst& d) {
             chown(d.dir.c_str(), attacker, attacker);
             d.symlink("TALKTYPE.KOV", secrets.path("shadow"));
             return true;
         },
         "can be changed by its owner 4242",
         "run it with the rights of the directory's owner instead: setpriv --reuid=4242 --regid=4242 --clear-groups -- "},
        {"an attacker's directory, USERS.KOV a second name of root's file",
         [&](const inst& d) {
             chown(d.dir.c_str(), attacker, attacker);
             std::filesystem::create_hard_link(d.path("USERS.KOV"), secrets.path("second"));
             return true;
         },
         "can be changed by its owner 4242", "setpriv --reuid=4242 --regid=4242 --clear-groups -- "},
        {"the service's directory, an account the system names",
         [&](const inst& d) {
             chown(d.dir.c_str(), service, service);
             return true;
         },
         "can be changed by its owner nobody", "run it with the rights of the directory's owner instead: runuser -u nobody -- "},
        {"root's, with an access list entry for another account",
         [&](const inst& d) {
             d.chmod(".", 0775);
             return setfacl("-m u:4242:rwx " + d.dir);
         },
         "the user 4242 (its access list)", "take those rights away, then run again: setfacl -x u:4242 .",
         "the group root", "take those rights away, then run again: chmod g-w ."},
        {"root's, for the group users and an access list entry",
         [&](const inst& d) {
             chown(d.dir.c_str(), 0, 100);
             d.chmod(".", 0775);
             return setfacl("-m u:4242:rwx " + d.dir);
         },
         "can be changed by the group users and the user 4242 (its access list)",
         "take those rights away, then run again: setfacl -x u:4242 .; chmod g-w .", "can be changed by the group users,",
         "take those rights away, then run again: chmod g-w ."},
        {"root's, for the group users",
         [&](const inst& d) {
             chown(d.dir.c_str(), 0, 100);
             d.chmod(".", 02775);
             return true;
         },
         "can be changed by the group users", "take those rights away, then run again: chmod g-w ."},
        {"root's, sticky and open to all, as /tmp is",
         [&](const inst& d) {
             d.chmod(".", 01777);
             return true;
         },
         "can be changed by every other account", "chmod o-w .", "can be changed by the group root and every other account",
         "chmod g-w .; chmod o-w ."},
        {"root's own, open to all",
         [&](const inst& d) {
             d.chmod(".", 0777);
             return true;
         },
         "can be changed by every other account", "chmod o-w .", "can be changed by the group root and every other account",
         "chmod g-w .; chmod o-w ."},
        // Root's own group is another account's where it has a member.
        {"root's own, an account in the group root by the group's list",
         [&](const inst& d) {
             d.chmod(".", 0775);
             return true;
         },
         "can be changed by the group root (members: kovtest),", "take those rights away, then run again: chmod g-w .",
         "", "",
         {{"group", etcwith("group", "kovtest", "root:")},
          {"passwd", etcwith("passwd", "kovtest:x:4242:4242::/nonexistent:/usr/sbin/nologin")}},
         true, 4242, 4242, 0},
        {"root's own, an account whose own group is root's",
         [&](const inst& d) {
             d.chmod(".", 0775);
             return true;
         },
         "can be changed by the group root (members: kovown),", "take those rights away, then run again: chmod g-w .",
         "", "", {{"passwd", etcwith("passwd", "kovown:x:4243:0::/nonexistent:/usr/sbin/nologin")}}, true, 4243, 0, 0},
        {"root's own, the accounts in a directory service as well",
         [&](const inst& d) {
             d.chmod(".", 0775);
             return true;
         },
         "can be changed by the group root (members the system cannot list),",
         "take those rights away, then run again: chmod g-w .", "", "",
         {{"nsswitch.conf", "passwd: files [NOTFOUND=return] ldap\ngroup: files ldap\nhosts: files\n"}}},
        {"root's own, an access list entry for another group",
         [&](const inst& d) { return setfacl("-m g:4242:rwx " + d.dir); },
         "can be changed by the group 4242 (its access list),", "take those rights away, then run again: setfacl -x g:4242 .",
         "can be changed by the group root,", "take those rights away, then run again: chmod g-w .", {}, true, 4242, 4242,
         4242},
    };
    for (const prog& p : progs())
        for (const groundcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            inst d;
            d.put("USERS.KOV", records::olds(p.size, 2));
            if (p.size == 787) d.put("ACTION.KOV", "h\na\nb\nc\n");
            if (!c.lay(d)) {
                nolists(c.name);
                continue;
            }
            std::string who = c.who, instead = c.instead;
#ifdef KOV_PLAIN_POSIX
            if (!c.plainwho.empty()) who = c.plainwho, instead = c.plaininstead;
#endif
            auto run = [&](const args& a) { return c.etc.empty() ? d.run(p.exe, a) : withetc(d, p.exe, a, c.etc); };
            if (c.asked) {
                EXPECT_TRUE(canchange(d.dir, c.uid, c.gid, c.member));
            }
            std::string before = d.snapshot();
            std::string refusal = texts::msg("This directory can be changed by other accounts", p.bang);
            for (args a : {p.yes, args{"--verify"}}) {
                result r = run(a);
                if (r.status == 126) GTEST_SKIP() << "no mount namespace for the account files here: skipped";
                EXPECT_EQ(r.out, p.banner + refusal);
                EXPECT_EQ(r.status, a == p.yes ? 1 : 2);
                EXPECT_THAT(r.err, HasSubstr(who));
                EXPECT_THAT(r.err, HasSubstr(instead));
                EXPECT_EQ(d.snapshot(), before);
            }
            result checked = run(args{"--check"});
            EXPECT_EQ(checked.status, 1);
            EXPECT_THAT(checked.out, HasSubstr("Verdict: the run would stop with \"" + refusal.substr(1, refusal.size() - 3) + "\".\n"));
            EXPECT_THAT(checked.out, HasSubstr(instead));
            EXPECT_EQ(d.snapshot(), before);
            // The rights taken away as it says, in its order: root works there.
            const std::string away = "take those rights away, then run again: ";
            if (size_t at = checked.out.find(away); at != std::string::npos) {
                std::string cmds = checked.out.substr(at + away.size());
                cmds = cmds.substr(0, cmds.find('\n'));
                ASSERT_EQ(std::system(("cd '" + d.dir + "' && " + cmds).c_str()), 0) << cmds;
                result then = run(args{"--check"});
                EXPECT_EQ(then.status, 0) << cmds << "\n" << then.out;
                if (c.asked) {
                    EXPECT_FALSE(canchange(d.dir, c.uid, c.gid, c.member)) << cmds;
                }
            }
            std::filesystem::remove(secrets.path("second"));
        }
    // The command given runs the same command line, each word as the shell
    // must read it back.
    inst here, there;
    chown(there.dir.c_str(), attacker, attacker);
    std::filesystem::create_directory(there.dir + "/kov dir");
    chown((there.dir + "/kov dir").c_str(), attacker, attacker);
    result r = here.run(kovhop, args{"--force", there.dir + "/kov dir"});
    EXPECT_THAT(r.err, HasSubstr(" -- " + std::string(kovhop) + " --force '" + there.dir + "/kov dir'\n"));
    // A directory whose name starts with a dash is no option to the
    // command given, which works as given.
    std::filesystem::create_directory(here.dir + "/-kov");
    // Open to all but the group, so that every build says the same.
    std::filesystem::permissions(here.path("-kov"), std::filesystem::perms::all & ~std::filesystem::perms::group_write);
    {
        std::ofstream f(here.path("-kov") + "/USERS.KOV", std::ios::binary);
        f << records::olds(1024, 2);
    }
    result dashed = here.run(kovhop, args{"--check", "--", "-kov"});
    EXPECT_THAT(dashed.out, HasSubstr("take those rights away, then run again: chmod o-w ./-kov\n"));
    ASSERT_EQ(std::system(("cd '" + here.dir + "' && chmod o-w ./-kov").c_str()), 0);
    EXPECT_EQ(here.run(kovhop, args{"--check", "--", "-kov"}).status, 0);
    // Where only root may change it, root works there as ever.
    inst d;
    d.put("USERS.KOV", records::olds(1024, 2));
    EXPECT_EQ(d.run(kovhop).status, 0);
#endif
}

// Root where only root may change the directory, and an account's own
// run: what each new file may be read by is no more than what its sources
// may be, whatever its model gives.
TEST(Rights, NoNewFileMoreReadableThanItsSources) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: owners, bits and POSIX access lists";
#else
    if (!root()) GTEST_SKIP() << "needs root: skipped";
    struct readcase {
        const char* name;
        std::function<bool(const inst&)> lay;  // false: no access lists here
        bool owner;                            // run by the service account, not root
        std::string made;                      // the file made
        std::vector<std::string> sources;      // the files its bytes come from
        std::string said;                      // in what standard error says
        // Needs access lists read and written: a build without them (the
        // other POSIX systems) neither copies a model's list nor takes away
        // what a directory's default list hands a new file.
        bool lists = false;
        // Accounts that read every source and must read the new file too:
        // the one that ran the board and wrote it, above all.
        std::vector<uid_t> readers = {};
    };
    const readcase cases[] = {
        {"a private file of root's renamed TALKTYPE.KOV, beside the service's list",
         [](const inst& d) {
             d.put("ACTIONS.KOV", "NORMAL\r\nold\r\nlist\r\n\r\n\r\n");
             own(d, "ACTIONS.KOV", service, service, 0644);
             d.put("TALKTYPE.KOV", "secret\nof\nroot's\nown\n");
             own(d, "TALKTYPE.KOV", 0, 0, 0600);
             return true;
         },
         false, "ACTIONS.KOV", {"ACTION.KOV", "TALKTYPE.KOV"}, "ACTIONS.NEW: its owner nobody left out, for TALKTYPE.KOV"},
        {"an attacker's ACTION.KOV as the model, no ACTIONS.KOV",
         [](const inst& d) {
             own(d, "ACTION.KOV", attacker, attacker, 0644);
             d.put("TALKTYPE.KOV", "secret\nof\nroot's\nown\n");
             own(d, "TALKTYPE.KOV", 0, 0, 0600);
             return true;
         },
         false, "ACTIONS.KOV", {"ACTION.KOV", "TALKTYPE.KOV"}, "ACTIONS.NEW: its owner 4242 left out, for TALKTYPE.KOV"},
        {"a model whose access list names a reader the lists do not",
         [](const inst& d) {
             d.put("ACTIONS.KOV", "NORMAL\r\nold\r\nlist\r\n\r\n\r\n");
             own(d, "ACTIONS.KOV", 0, 0, 0640);
             own(d, "ACTION.KOV", 0, 0, 0640);
             return setfacl("-m u:4242:r " + d.path("ACTIONS.KOV"));
         },
         false, "ACTIONS.KOV", {"ACTION.KOV"}, "ACTIONS.NEW: read by the user 4242 left out, for ACTION.KOV", true},
        {"a list whose access list refuses a user what every other account may read",
         [](const inst& d) {
             d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
             return setfacl("-m u:1000:--- " + d.path("TALKTYPE.KOV"));
         },
         false, "ACTIONS.KOV", {"ACTION.KOV", "TALKTYPE.KOV"},
         "ACTIONS.NEW: read by other accounts left out, for TALKTYPE.KOV does not give it to the user ", true},
        {"a list whose group is refused what every other account may read",
         [](const inst& d) {
             d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
             own(d, "TALKTYPE.KOV", 0, 100, 0604);
             return true;
         },
         false, "ACTIONS.KOV", {"ACTION.KOV", "TALKTYPE.KOV"},
         "ACTIONS.NEW: read by other accounts left out, for TALKTYPE.KOV does not give it to the group users"},
        {"the owner's run where the new file cannot be given the group of USERS.KOV",
         [](const inst& d) {
             // New files here take the directory's group, users; USERS.KOV's
             // group, root, may read it, and the service by its entry.
             chown(d.dir.c_str(), service, 100);
             d.chmod(".", 02755);
             own(d, "USERS.KOV", 0, 0, 0640);
             return setfacl("-m u:" + std::to_string(service) + ":r " + d.path("USERS.KOV"));
         },
         true, "USERS.KOV", {"USERS.KOV"}, "USERS.NEW: ", true},
        {"a default access list on the directory that names a reader",
         [](const inst& d) {
             own(d, "USERS.KOV", 0, 0, 0640);
             return setfacl("-d -m u:4242:r " + d.dir);
         },
         false, "USERS.KOV", {"USERS.KOV"}, "", true},
        {"the owner's own run in a group directory, a member's plant",
         [](const inst& d) {
             chown(d.dir.c_str(), service, 100);
             d.chmod(".", 02775);
             for (const char* f : {"USERS.KOV", "ACTION.KOV"}) own(d, f, service, 100, 0664);
             d.put("ACTIONS.KOV", "NORMAL\r\nold\r\nlist\r\n\r\n\r\n");
             own(d, "ACTIONS.KOV", service, 100, 0664);
             // The owner's private file, renamed by a member of the group.
             d.put("TALKTYPE.KOV", "the\nowner's\nown\nsecret\n");
             own(d, "TALKTYPE.KOV", service, service, 0600);
             return true;
         },
         true, "ACTIONS.KOV", {"ACTION.KOV", "TALKTYPE.KOV"}, "ACTIONS.NEW: read by the group users left out"},
        // Linux consults no entry under an empty mask: the one refused by
        // name would read the new list as every other account.
        {"an account's run, root's ACTION.KOV refusing the attacker by name, its group not to be given",
         [](const inst& d) {
             chown(d.dir.c_str(), service, service);
             own(d, "USERS.KOV", service, service, 0644);
             own(d, "ACTION.KOV", 0, 0, 0044);
             return setfacl("-m u:4242:--- " + d.path("ACTION.KOV"));
         },
         true, "ACTIONS.KOV", {"ACTION.KOV"}, "", true, {service}},
        {"root's run, ACTION.KOV's entry for the attacker under an empty mask, TALKTYPE.KOV's under r--",
         [](const inst& d) {
             own(d, "ACTION.KOV", 0, 0, 0604);
             d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
             own(d, "TALKTYPE.KOV", 0, 0, 0644);
             return setfacl("-m u:4242:- " + d.path("ACTION.KOV")) && setfacl("-m u:4242:- " + d.path("TALKTYPE.KOV"));
         },
         false, "ACTIONS.KOV", {"ACTION.KOV", "TALKTYPE.KOV"}, "", true, {service, 1000}},
        {"an account's run, root's ACTION.KOV that its owner may not read and every other account may",
         [](const inst& d) {
             chown(d.dir.c_str(), service, service);
             own(d, "USERS.KOV", service, service, 0644);
             own(d, "ACTION.KOV", 0, 0, 0044);
             return true;
         },
         true, "ACTIONS.KOV", {"ACTION.KOV"}, "", false, {service, attacker}},
        {"a named group of the model's list that a list does not give read",
         [](const inst& d) {
             d.put("ACTIONS.KOV", "NORMAL\r\nold\r\nlist\r\n\r\n\r\n");
             own(d, "ACTIONS.KOV", 0, 0, 0640);
             own(d, "ACTION.KOV", 0, 0, 0640);
             return setfacl("-m g:4242:r " + d.path("ACTIONS.KOV"));
         },
         false, "ACTIONS.KOV", {"ACTION.KOV"}, "ACTIONS.NEW: read by the group 4242 left out, for ACTION.KOV", true},
    };
    for (const readcase& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef KOV_PLAIN_POSIX
        if (c.lists) {
            std::printf("skipped, for this build reads no access lists: %s\n", c.name);
            continue;
        }
#endif
        inst d;
        d.put("USERS.KOV", records::olds(787, 2));
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        if (!c.lay(d)) {
            nolists(c.name);
            continue;
        }
        // Who could read each source before the run: the accounts the
        // files name, and one they do not.
        const std::pair<uid_t, gid_t> accounts[] = {{attacker, attacker}, {service, service}, {1000, 100}, {4343, 4343}};
        std::map<std::string, std::vector<bool>> before;
        for (const std::string& s : c.sources)
            for (auto [u, g] : accounts) before[s].push_back(canread(d.path(s), u, g));
        int status = 0;
        std::string err;
        if (c.owner) {
            result r = runas(d, kovlift, args{"--yes"}, service, service, 100);
            status = r.status;
            err = r.err;
            if (status == 127) GTEST_SKIP() << "the program is not reachable for user nobody here: skipped";
        } else {
            result r = d.run(kovlift, args{"--yes"});
            status = r.status;
            err = r.err;
        }
        EXPECT_EQ(status, 0) << err;
        if (!c.said.empty()) {
            EXPECT_THAT(err, HasSubstr("kovlift: " + c.said)) << err;
        }
        for (size_t a = 0; a < sizeof accounts / sizeof accounts[0]; a++) {
            bool all = true;
            for (const std::string& s : c.sources) all = all && before[s][a];
            if (!all) {
                EXPECT_FALSE(canread(d.path(c.made), accounts[a].first, accounts[a].second))
                    << "uid " << accounts[a].first << " reads " << c.made << ", though not every source";
            }
            if (std::find(c.readers.begin(), c.readers.end(), accounts[a].first) != c.readers.end()) {
                EXPECT_TRUE(all) << "uid " << accounts[a].first << " does not read every source";
                EXPECT_TRUE(canread(d.path(c.made), accounts[a].first, accounts[a].second))
                    << "uid " << accounts[a].first << " does not read " << c.made << ", though every source";
            }
        }
    }
#endif
}

#ifndef _WIN32
// Whether an account could change the file: write it, or, as its owner,
// give it other bits. Asked of the system itself, in a process with that
// account's rights.
bool canchange(const std::string& path, uid_t uid, gid_t gid) {
    pid_t pid = fork();
    if (pid == 0) {
        gid_t g = gid;
        if (setgroups(1, &g) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        if (open(path.c_str(), O_WRONLY) >= 0) _exit(0);
        struct stat st;
        _exit(stat(path.c_str(), &st) == 0 && chmod(path.c_str(), st.st_mode & 07777) == 0 ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}
#endif

// A record put aside is read, and what it says of the merge carried, only
// where no account but the running one and root can change it, as the
// system decides that: its owner, its bits and its access list. Another
// is left as it is, named on standard error, and the check says so too.
TEST(Rights, ARecordPutAsideThatAnotherAccountCanChangeIsNotRead) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: owners, bits and POSIX access lists (windows_test has its own)";
#else
    if (!root()) GTEST_SKIP() << "needs root: skipped";
    struct cutcase {
        const char* name;
        std::function<bool(const inst&)> lay;  // false: no access lists here
        bool service = false;                  // run by the service account, not root
        // Where the build reads no access lists, write by the group class
        // may be any account's, root's own group too: left there.
        bool plainleft = false;
    };
    const cutcase cases[] = {
        {"root's own", [](const inst& d) { own(d, "UPGRADE.CUT", 0, 0, 0644); return true; }},
        {"root's, that the group users may write", [](const inst& d) { own(d, "UPGRADE.CUT", 0, 100, 0664); return true; }},
        {"root's, that every account may write", [](const inst& d) { own(d, "UPGRADE.CUT", 0, 0, 0646); return true; }},
        {"root's, that root's own group may write", [](const inst& d) { own(d, "UPGRADE.CUT", 0, 0, 0664); return true; },
         false, true},
        {"an attacker's, that no account may write", [](const inst& d) {
             own(d, "UPGRADE.CUT", attacker, attacker, 0444);
             return true;
         }},
        {"root's, an entry of its access list lets an attacker write", [](const inst& d) {
             own(d, "UPGRADE.CUT", 0, 0, 0644);
             return setfacl("-m u:4242:rw " + d.path("UPGRADE.CUT"));
         }},
        {"root's, an entry for an attacker that the mask holds to reading", [](const inst& d) {
             own(d, "UPGRADE.CUT", 0, 0, 0640);
             return setfacl("-m u:4242:rw,m::r " + d.path("UPGRADE.CUT"));
         }},
        {"the service's own, as the service runs", [](const inst& d) {
             own(d, "UPGRADE.CUT", service, service, 0644);
             return true;
         }, true},
        {"root's, as the service runs", [](const inst& d) { own(d, "UPGRADE.CUT", 0, 0, 0644); return true; }, true},
        {"an attacker's, as the service runs", [](const inst& d) {
             own(d, "UPGRADE.CUT", attacker, attacker, 0644);
             return true;
         }, true},
        {"the service's, that the group users may write, as the service runs", [](const inst& d) {
             own(d, "UPGRADE.CUT", service, 100, 0664);
             return true;
         }, true},
    };
    const std::string cut = "kov-upgrade record 1\r\nprogram: kovlift 1.0.0\r\ndate: 2026-01-01\r\n"
                            "merge: wrote ACTIONS.KOV (99 entries)\r\nstate: begun\r\n";
    const std::string carried = "merge: wrote ACTIONS.KOV (99 entries), by the run cut off on 2026-01-01\r\n";
    const std::string said = "kovlift: UPGRADE.CUT: another account can change it; not read";
    for (const cutcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("USERS.KOV", records::olds(787, 2));
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
        d.put("UPGRADE.CUT", cut);
        if (c.service) {
            chown(d.dir.c_str(), service, service);
            for (const char* f : {"USERS.KOV", "ACTION.KOV", "TALKTYPE.KOV"}) own(d, f, service, service, 0644);
        }
        if (!c.lay(d)) {
            nolists(c.name);
            continue;
        }
        // Who but the running account and root could change it, as the
        // system decides.
        const std::pair<uid_t, gid_t> accounts[] = {{attacker, attacker}, {service, service}, {1000, 100}};
        bool others = false;
        for (auto [u, g] : accounts)
            if (!(c.service && u == service)) others = others || canchange(d.path("UPGRADE.CUT"), u, g);
        bool left = others;
#ifdef KOV_PLAIN_POSIX
        left = left || c.plainleft;
#else
        EXPECT_FALSE(c.plainleft && others) << "a row the lists decide, that the system lets another change";
#endif
        auto run = [&](const args& a) {
            return c.service ? runas(d, kovlift, a, service, service, service) : d.run(kovlift, a);
        };
        result checked = run(args{"--yes", "--check"});
        if (checked.status == 127) GTEST_SKIP() << "the program is not reachable for user nobody here: skipped";
        EXPECT_EQ(checked.out.find("  " + said + "\n") != std::string::npos, left) << checked.out;
        result r = run(args{"--yes"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(said + "\n") != std::string::npos, left) << r.err;
        std::string log = d.get("UPGRADE.LOG");
        EXPECT_EQ(log.find(carried) != std::string::npos, !left) << log;
        // Left as it is; one that was read is in the record now, and goes.
        EXPECT_EQ(d.get("UPGRADE.CUT"), left ? cut : "<none>");
    }
#endif
}

// An operator's own run where the group of USERS.KOV cannot be given: the
// check foresees what the run says of what it kept, the owner among it.
TEST(Rights, TheCheckForeseesWhatAnOperatorKeeps) {
#ifdef _WIN32
    GTEST_SKIP() << "not on Windows: owners and groups";
#else
    if (!root()) GTEST_SKIP() << "needs root: skipped";
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", records::olds(p.size, 2));
        chown(d.dir.c_str(), service, service);
        own(d, "USERS.KOV", service, 0, 0640);
        args check = p.yes;
        check.push_back("--check");
        result c = runas(d, p.exe, check, service, service, service), r = runas(d, p.exe, p.yes, service, service, service);
        if (r.status == 127) GTEST_SKIP() << "the program is not reachable for user nobody here: skipped";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr("USERS.NEW: its group"));
        std::string line = r.err.substr(0, r.err.find('\n'));
        EXPECT_THAT(c.out, HasSubstr("  " + line + "\n")) << c.out;
    }
#endif
}

}  // namespace

namespace {

// The groups of a user the system knows are the ones it is in: an owner
// that reads its sources through its group stays the owner; one that is
// not in that group does not.
TEST(Rights, NarrowingKnowsTheGroupsOfAUser) {
    struct known : seam::wrap {
        known() : seam::wrap(os::native()) {}
        bool groups(int64_t uid, std::vector<int64_t>* gids) override {
            *gids = uid == 4242 ? std::vector<int64_t>{4242, 100} : std::vector<int64_t>{uid};
            return true;
        }
    } fs;
    seam::use here(fs);
    plat::rights list, model;
    list.m = {0640, 0, 100};
    for (int64_t owner : {4242, 4243}) {
        SCOPED_TRACE(owner);
        model.m = {0660, owner, 100};
        std::vector<std::string> taken;
        plat::rights n = plat::narrowed(model, {{"ACTION.KOV", list}, {"TALKTYPE.KOV", list}}, &taken);
        if (owner == 4242) {
            EXPECT_EQ(n.m.uid, 4242);
            EXPECT_EQ(n.m.mode, 0660u);
            EXPECT_TRUE(taken.empty()) << taken.front();
        } else {
            EXPECT_EQ(n.m.uid, -1);
            EXPECT_EQ(n.m.mode, 0660u);  // the group reads both lists
            ASSERT_EQ(taken.size(), 1u);
            EXPECT_EQ(taken[0], "its owner 4243 left out, for ACTION.KOV does not let that account read it");
        }
    }
    // An owner a list refuses by name, where every other account may read:
    // left out as owner, it may not read the new list as another account.
    plat::rights refusing;
    refusing.m = {0644, 0, 0};
    refusing.a.known = true;
    refusing.a.entries = {{os::acl::userobj, 6, -1}, {os::acl::user, 0, 4242}, {os::acl::groupobj, 4, -1},
                          {os::acl::mask, 4, -1}, {os::acl::other, 4, -1}};
    model.m = {0644, 4242, 0};
    std::vector<std::string> taken;
    plat::rights n = plat::narrowed(model, {{"TALKTYPE.KOV", refusing}}, &taken);
    EXPECT_EQ(n.m.uid, -1);
    EXPECT_EQ(n.m.mode & 004, 0u) << std::oct << n.m.mode;
}

// Where named entries stand, the mask never empties (Linux would consult
// none of them, and an account refused by its entry would read the file
// as every other account): it keeps execute, which gives no read; without
// named entries it empties as the group class does.
TEST(Rights, NamedEntriesKeepTheMask) {
    using a = os::acl;
    auto list = [](unsigned group, unsigned mask, bool named) {
        plat::rights r;
        r.m = {0600u | mask << 3 | 04u, 0, 0};
        r.a.known = true;
        r.a.entries = {{a::userobj, 6, -1}, {a::groupobj, group, -1}, {a::mask, mask, -1}, {a::other, 4, -1}};
        if (named) r.a.entries.push_back({a::user, 0, 4242});
        return r;
    };
    auto mask = [](const plat::rights& r) {
        for (const a::entry& e : r.a.entries)
            if (e.tag == a::mask) return e.perm;
        return 99u;
    };
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "a named entry" : "no named entry");
        unsigned want = named ? 1u : 0u;
        // The group's read given to none, where the group cannot be given.
        plat::rights g = plat::withoutgroup(list(4, 4, named));
        EXPECT_EQ(mask(g), want);
        EXPECT_EQ(g.m.mode & 070u, want << 3);
        // A model whose mask is empty already.
        std::vector<std::string> taken;
        plat::rights n = plat::narrowed(list(0, 0, named), {{"ACTION.KOV", list(0, 0, named)}}, &taken);
        EXPECT_EQ(mask(n), want);
        EXPECT_EQ(n.m.mode & 070u, want << 3);
        EXPECT_EQ(n.m.mode & 004u, 004u) << "every other account reads the model and the list";
    }
}

// A group counts among those who may change a directory by its members:
// root's own where it has one other than root, or may have one the system
// cannot list; any other group, and any owning group where no list can be
// read, whatever its members.
TEST(Rights, AGroupCountsByItsMembers) {
    struct listed : seam::wrap {
        listed() : seam::wrap(os::native()) {}
        std::vector<std::string> names;
        bool all = true;
        bool members(int64_t, std::vector<std::string>* n) override {
            *n = names;
            return all;
        }
    } fs;
    seam::use here(fs);
    struct groupcase {
        int64_t gid;
        bool known;  // the directory's list can be read
        std::vector<std::string> names;
        bool all;
        bool counts;
    };
    const groupcase cases[] = {
        {0, true, {}, true, false},       {0, true, {"kov"}, true, true}, {0, true, {}, false, true},
        {0, false, {}, true, true},       {100, true, {}, true, true},    {100, true, {"kov", "bob"}, false, true},
    };
    for (const groupcase& c : cases) {
        SCOPED_TRACE(std::to_string(c.gid) + (c.known ? ", a list" : ", no list") + ", " +
                     std::to_string(c.names.size()) + " members" + (c.all ? "" : " and more"));
        fs.names = c.names;
        fs.all = c.all;
        plat::rights dir;
        dir.m = {0775, 0, c.gid};
        dir.a.known = c.known;
        std::vector<plat::account> who = plat::changers(dir);
        ASSERT_EQ(who.size(), c.counts ? 1u : 0u);
        if (!c.counts) continue;
        EXPECT_EQ(who[0].kind, plat::account::group);
        EXPECT_EQ(who[0].id, c.gid);
        EXPECT_EQ(who[0].members, c.names);
        EXPECT_EQ(who[0].more, !c.all);
    }
    // A named group of the list, root's own too, by the same rule.
    plat::rights dir;
    dir.m = {0755, 0, 0};
    dir.a.known = true;
    dir.a.entries = {{os::acl::userobj, 7, -1}, {os::acl::groupobj, 5, -1}, {os::acl::group, 7, 0},
                     {os::acl::mask, 7, -1}, {os::acl::other, 5, -1}};
    fs.names = {};
    fs.all = true;
    EXPECT_TRUE(plat::changers(dir).empty());
    fs.names = {"kov"};
    ASSERT_EQ(plat::changers(dir).size(), 1u);
}

// Where the mount gives the owners and bits, which drivers take the
// options that give others' write away, by the mount table's type and the
// volume's boot sector.
TEST(Rights, RightsFromTheMount) {
    struct table : seam::wrap {
        table() : seam::wrap(os::native()) {}
        bool there = true;
        std::string type, volume;
        bool mountof(std::string* t, std::string* v) override {
            *t = type;
            *v = volume;
            return there;
        }
        void self(int64_t* uid, int64_t* gid) override { *uid = 1000, *gid = 100; }
    } fs;
    seam::use here(fs);
    const int options = plat::mountrights::options, untold = plat::mountrights::untold, no = plat::mountrights::no;
    const struct {
        const char* type;
        std::string volume;
        int kind;
    } cases[] = {
        {"vfat", "", options},         {"msdos", "", options},           {"exfat", "", options},
        {"ntfs3", "", options},        {"fuseblk", "EXFAT   ", options}, {"fuse", "NTFS    ", options},
        {"fuse.ntfs-3g", "NTFS    ", options},
        {"fuse.fusefat", "", untold},  {"fuse.fusefat", "mkfs.fat", untold},
        {"fuse.sshfs", "", untold},    {"fuseblk", "mkfs.fat", no},      {"fuse", "EXFAT", no},
        {"ext4", "", no},              {"tmpfs", "", no},                {"ntfs", "NTFS    ", no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.volume + "'");
        fs.type = c.type;
        fs.volume = c.volume;
        plat::mountrights r = plat::frommount();
        EXPECT_EQ((int)r.kind, c.kind);
        EXPECT_EQ(r.uid, 1000);
        EXPECT_EQ(r.gid, 100);
    }
    fs.there = false;
    fs.type = "vfat";
    EXPECT_EQ((int)plat::frommount().kind, no);
}

// The extended attributes of USERS.KOV (a backup tool's marks, a user's
// notes) are the new user file's too, and the record's, as a copy would
// keep them; the access list is given apart, and is not one of them.
TEST(Rights, ExtendedAttributesAreCarried) {
#if !defined(__linux__) || defined(KOV_PLAIN_POSIX)
    GTEST_SKIP() << "extended attributes are carried by Linux's own calls, which this build leaves out: skipped";
#else
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        d.put("USERS.KOV", records::olds(p.size, 2));
        const char value[] = "kept\0with a zero";
        if (setxattr(d.path("USERS.KOV").c_str(), "user.kov.origin", value, sizeof value - 1, 0) != 0)
            GTEST_SKIP() << "no user extended attributes on this file system: skipped";
        result r = d.run(p.exe, p.yes);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err, testing::Not(HasSubstr("could not be kept")));
        for (const char* name : {"USERS.KOV", "UPGRADE.LOG"}) {
            char got[64];
            ssize_t n = getxattr(d.path(name).c_str(), "user.kov.origin", got, sizeof got);
            ASSERT_EQ(n, (ssize_t)(sizeof value - 1)) << name;
            EXPECT_EQ(std::string(got, (size_t)n), std::string(value, sizeof value - 1)) << name;
        }
    }
#endif
}

}  // namespace
