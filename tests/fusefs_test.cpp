// The mounts the file system scenes stand on: each comes up, keeps what is
// written to it under the name it was given, and is a FUSE mount of its own
// rather than the bare directory below it.
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mounts.h"
#include "records.h"
#include "scene.h"
#include "seam.h"
#include "texts.h"

#ifdef _WIN32

#define FUSE_ONLY POSIX_ONLY("FAT, exFAT and NTFS images mounted through FUSE")
TEST(FuseFs, Fat) { FUSE_ONLY; }
TEST(FuseFs, Exfat) { FUSE_ONLY; }
TEST(FuseFs, Ntfs) { FUSE_ONLY; }
TEST(FuseFs, Installations) { FUSE_ONLY; }
TEST(FuseFs, ARecordPutAsideOnFatIsNotRead) { FUSE_ONLY; }
TEST(FuseFs, RootIsToldHowToMount) { FUSE_ONLY; }
TEST(FuseFs, AnUpgradeTakenBack) { FUSE_ONLY; }

#else

#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

// What statfs says of every FUSE mount, whichever driver is behind it: the
// mount table tells the drivers apart.
constexpr unsigned long fuse_magic = 0x65735546;

void comesup(mounted::fs kind, const std::string& type) {
    mounted m(kind);
    NEED_MOUNT(m);
    EXPECT_EQ(m.d.names(), "");
    // Upper case, as the DOS programs wrote it: the name must come back
    // spelt so from a file system that may fold case.
    m.d.put("USERS.KOV", std::string("on the image\r\n\0\x1a", 16));
    EXPECT_EQ(m.d.get("USERS.KOV"), std::string("on the image\r\n\0\x1a", 16));
    EXPECT_EQ(m.d.names(), "USERS.KOV");

    struct statfs fs;
    ASSERT_EQ(statfs(m.dir.c_str(), &fs), 0);
    EXPECT_EQ((unsigned long)fs.f_type, fuse_magic);
    EXPECT_EQ(m.type, type);
    struct stat here, below;
    ASSERT_EQ(stat(m.dir.c_str(), &here), 0);
    ASSERT_EQ(stat((m.dir + "/..").c_str(), &below), 0);
    EXPECT_NE(here.st_dev, below.st_dev);
}

TEST(FuseFs, Fat) { comesup(mounted::fat, "fuse.fusefat"); }
// exfat-fuse mounts the image's loop device, as a block device.
TEST(FuseFs, Exfat) { comesup(mounted::exfat, "fuseblk"); }
TEST(FuseFs, Ntfs) { comesup(mounted::ntfs, "fuse"); }

// An installation as it is copied onto a stick: files of the one user,
// none of the owners and modes that scene.cpp's own scenes give theirs,
// which these file systems do not all keep.
scene plain(bool lift) {
    scene s = lift ? kovlift_scene(30) : kovhop_scene(30);
    s.lay = [lift](const inst& d) {
        std::string u;
        for (int i = 0; i < 30; i++) u += lift ? records::v10x_user(i, i % 3 != 1) : records::v180wb_user(i);
        d.put("USERS.KOV", u);
        d.put("USERS.OLD", "an earlier USERS.OLD");
        if (!lift) return;
        std::string action;
        for (int i = 0; i < 200; i++) action += "act" + std::to_string(i) + "\r\nYou do it.\r\n$n does it.\r\n$n, to you.\r\n";
        d.put("ACTION.KOV", action);
        d.put("TALKTYPE.KOV", "say\nYou say $t\n$n says $t\n$n says to you $t\n");
        d.put("ACTIONS.KOV", "NORMAL\r\nearlier\r\nlist\r\n\r\n\r\n");
    };
    return s;
}

// What a clean run makes of the scene on this kind of file system, which
// keeps owners and modes its own way.
learned learnon(const scene& s, mounted::fs kind) {
    mounted m(kind);
    learned l;
    if (!m.ok) return l;
    s.lay(m.d);
    l.orig = m.d.get("USERS.KOV");
    l.owner = m.d.owner("USERS.KOV");
    l.oldold = m.d.get("USERS.OLD");
    l.neubefore = m.d.get("USERS.NEW");
    l.actions0 = m.d.get("ACTIONS.KOV");
    l.actowner = m.d.has("ACTIONS.KOV") ? m.d.owner("ACTIONS.KOV") : "";
    result r = m.d.run(s.p->exe, "", {}, s.p->yes);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    l.conv = m.d.get("USERS.KOV");
    l.actions = m.d.get("ACTIONS.KOV");
    l.owner = m.d.owner("USERS.KOV");
    if (l.actions != "<none>") l.actowner = m.d.owner("ACTIONS.KOV");
    return l;
}

// On each of them: the check agrees with the run, both programs convert, a
// second run is refused, and a run killed at its renames and in the middle
// of USERS.NEW leaves the original users, with the way on that the
// diagnostics give.
TEST(FuseFs, Installations) {
    for (mounted::fs kind : {mounted::fat, mounted::exfat, mounted::ntfs})
        for (bool lift : {true, false}) {
            SCOPED_TRACE(std::string(name(kind)) + ", " + (lift ? "kovlift" : "kovhop"));
            scene s = plain(lift);
            {
                mounted probe(kind);
                NEED_MOUNT(probe);
            }
            learned l = learnon(s, kind);
            ASSERT_FALSE(::testing::Test::HasFailure());
            {
                mounted m(kind);
                NEED_MOUNT(m);
                s.lay(m.d);
                args dry = s.p->yes;
                dry.push_back("--check");
                std::string before = m.d.snapshot();
                result c = m.d.run(s.p->exe, "", {}, dry);
                EXPECT_EQ(m.d.snapshot(), before);
                result r = m.d.run(s.p->exe, "", {}, s.p->yes);
                EXPECT_EQ(c.status, 0) << c.out;
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                // Nothing lost where the new files show what the old ones
                // show: no warning, from the run or the check.
                EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("could not be kept")));
                EXPECT_THAT(c.out, testing::Not(testing::HasSubstr("could not be kept")));
                check(s, l, m.d, r, false);
                EXPECT_TRUE(sameusers(m.d.get("USERS.KOV"), l.conv, s.p->dated));
                result again = m.d.run(s.p->exe, "", {}, s.p->yes);
                EXPECT_THAT(again.out,
                            testing::EndsWith(texts::msg("USERS.KOV is already in the version 1.82 layout", s.p->bang)));
            }
            // The calls of a clean run here: the renames take this file
            // system's fallbacks.
            std::vector<os::call> calls;
            {
                mounted m(kind);
                NEED_MOUNT(m);
                s.lay(m.d);
                std::string log = m.d.dir + ".calls";
                m.d.run(s.p->faulty, "", {"KOV_FAULT_LOG=" + log}, s.p->yes);
                calls = seam::readlog(log);
                std::remove(log.c_str());
            }
            std::vector<long> kills;
            int writes = 0;
            for (size_t n = 0; n < calls.size(); n++) {
                if (calls[n] == os::call::rename || calls[n] == os::call::link || calls[n] == os::call::replace)
                    kills.push_back((long)n + 1);
                if (calls[n] == os::call::write && ++writes == 2) kills.push_back((long)n + 1);
            }
            ASSERT_GE(kills.size(), 3u);
            for (long n : kills) {
                SCOPED_TRACE("killed at call " + std::to_string(n) + " (" + os::callname(calls[(size_t)n - 1]) + ")");
                mounted m(kind);
                NEED_MOUNT(m);
                s.lay(m.d);
                result r = m.d.run(s.p->faulty, "", {"KOV_FAULT=" + std::to_string(n) + ":kill"}, s.p->yes);
                EXPECT_EQ(r.status, 128 + 9);
                check(s, l, m.d, r, true);
                rerun(s, l, m.d);
            }
        }
}

// A file system without owners shows every file as the mount gives it
// (root's, and only root may write it, here): any account that may write
// there may have put an UPGRADE.CUT there, which is left unread. A file
// system with owners and bits of its own (NTFS, as ntfs-3g mounts it
// here) is judged by them.
TEST(FuseFs, ARecordPutAsideOnFatIsNotRead) {
    const std::string cut = "kov-upgrade record 1\r\nprogram: kovlift 1.0.0\r\ndate: 2026-01-01\r\n"
                            "merge: wrote ACTIONS.KOV (99 entries)\r\nstate: begun\r\n";
    for (mounted::fs kind : {mounted::fat, mounted::ntfs}) {
        SCOPED_TRACE(name(kind));
        mounted m(kind);
        NEED_MOUNT(m);
        plain(true).lay(m.d);
        m.d.put("UPGRADE.CUT", cut);
        result r = m.d.run(kovlift, "", {}, args{"--yes"});
        EXPECT_EQ(r.status, 0) << r.err;
#ifdef KOV_PLAIN_POSIX
        // A build that asks nothing but the bits takes them as they show.
        bool fat = false;
#else
        bool fat = kind == mounted::fat;
#endif
        EXPECT_EQ(r.err.find("kovlift: UPGRADE.CUT: another account can change it; not read\n") != std::string::npos,
                  fat) << r.err;
        EXPECT_EQ(m.d.get("UPGRADE.LOG").find("by the run cut off on 2026-01-01") == std::string::npos, fat);
        EXPECT_EQ(m.d.get("UPGRADE.CUT"), fat ? cut : "<none>");
    }
}

// Root on a stick mounted with its driver's defaults, where every account
// may write and chmod changes nothing: refused, with the mount that works
// there, and mounted so, the run converts. fusefat takes no such options:
// the other way on.
TEST(FuseFs, RootIsToldHowToMount) {
    const std::string frommount = "the rights here come from how the disk was mounted";
    struct mountcase {
        mounted::fs kind;
        std::string options;  // the mount that lets every account write
        std::string advice;
        bool remount;  // the advice names options: mount with them
    };
    const mountcase cases[] = {
        {mounted::exfat, "", frommount + ": unmount it and mount it again with -o umask=022,uid=0,gid=0", true},
        {mounted::ntfs, "", frommount + ": unmount it and mount it again with -o umask=022,uid=0,gid=0", true},
        // Open to all by FUSE's own option, which fusefat passes on.
        {mounted::fat, "umask=0",
         frommount + "; copy the installation to a disk with owners, or mount it so that only its owner may write", false},
    };
    for (const mountcase& c : cases)
        for (const prog& p : progs()) {
            SCOPED_TRACE(std::string(name(c.kind)) + ", " + p.name);
            mounted m(c.kind, c.options, true);
            NEED_MOUNT(m);
            m.d.put("USERS.KOV", records::olds(p.size, 2));
            if (p.size == 787) m.d.put("ACTION.KOV", "h\r\na\r\nb\r\nc\r\n");
            std::string refusal = texts::msg("This directory can be changed by other accounts", p.bang);
            std::string before = m.d.snapshot();
            result r = m.d.run(p.exe, p.yes);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, p.banner + refusal);
            EXPECT_EQ(m.d.snapshot(), before);
#ifdef KOV_PLAIN_POSIX
            // This build reads no mount table: the advice of the bits.
            EXPECT_THAT(r.err, testing::HasSubstr(std::string(p.name) + ": take those rights away, then run again: chmod "));
            EXPECT_THAT(r.err, testing::Not(testing::HasSubstr(frommount)));
            continue;
#endif
            EXPECT_THAT(r.err, testing::HasSubstr(std::string(p.name) + ": " + c.advice + "\n")) << r.err;
            EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("chmod")));
            // What the bits would say is no way on here: chmod succeeds and
            // changes nothing (exFAT, NTFS), or fails (fusefat).
            int chmodded = std::system(("chmod go-w '" + m.dir + "' 2>/dev/null").c_str());
            EXPECT_EQ(m.d.run(p.exe, p.yes).status, 1) << "chmod: " << chmodded;
            if (!c.remount) continue;
            const std::string with = "mount it again with -o ";
            size_t at = r.err.find(with);
            ASSERT_NE(at, std::string::npos);
            std::string options = r.err.substr(at + with.size());
            options = options.substr(0, options.find('\n'));
            ASSERT_TRUE(m.remount(options)) << m.why;
            result then = m.d.run(p.exe, p.yes);
            EXPECT_EQ(then.status, 0) << then.out << then.err;
            EXPECT_EQ(m.d.get("USERS.KOV").size(), 2u * 2048) << then.out << then.err;
        }
}

// On a stick of each kind the upgrade and its undo end where they began:
// the names as they were spelled, the bytes, and the list put back from
// ACTIONS.OLD; UNDONE.LOG beside them.
TEST(FuseFs, AnUpgradeTakenBack) {
    for (mounted::fs kind : {mounted::fat, mounted::exfat, mounted::ntfs}) {
        SCOPED_TRACE(name(kind));
        mounted m(kind);
        NEED_MOUNT(m);
        const prog& p = liftprog();
        m.d.put("USERS.KOV", records::olds(787, 3));
        m.d.put("ACTION.KOV", "h\na\nb\nc\n");
        m.d.put("ACTIONS.KOV", "mine\r\n");
        const std::string names = m.d.names();
        ASSERT_EQ(m.d.run(p.exe, p.yes).status, 0);
        EXPECT_EQ(m.d.get("ACTIONS.OLD"), "mine\r\n");
        result u = m.d.run(p.exe, args{"--undo"});
        EXPECT_EQ(u.status, 0) << u.out << u.err;
        EXPECT_EQ(m.d.names(), "ACTION.KOV ACTIONS.KOV UNDONE.LOG USERS.KOV");
        EXPECT_EQ(names, "ACTION.KOV ACTIONS.KOV USERS.KOV");
        EXPECT_EQ(m.d.get("USERS.KOV"), records::olds(787, 3));
        EXPECT_EQ(m.d.get("ACTIONS.KOV"), "mine\r\n");
    }
}

}  // namespace

#endif
