// The installations of the DOS world: FAT, exFAT and NTFS, each made from an
// image file by the system's own format tool and mounted through FUSE, as a
// USB stick or a disk shared with Windows is on Linux. Only the mkfs and
// mount tools are run here, nothing of the programs: a scene on one of these
// file systems runs the programs in d as it would in any other inst.
#pragma once

#include <string>

#include "inst.h"

// An installation directory on a file system of its own, made from an image
// and mounted through FUSE for one test.
struct mounted {
    enum fs { fat, exfat, ntfs };
    // options: more -o options for the FUSE driver (allow_other, uid=N,
    // umask=M), for a scene that needs the mount other than by default
    // (umask=022, which leaves the directory to its owner, root).
    // bare: the options given and nothing else, the driver's own defaults
    // for the rest (ntfs-3g and exfat-fuse then let every account write).
    explicit mounted(fs kind, const std::string& options = "", bool bare = false);
    ~mounted();
    mounted(const mounted&) = delete;
    mounted& operator=(const mounted&) = delete;

    bool ok = false;
    std::string why;   // the reason when not ok, for GTEST_SKIP
    inst d;            // the mount point, fresh and empty, with run() and the rest
    std::string dir;   // the mounted directory: d.dir
    std::string type;  // its type in the mount table (fuse.fusefat, fuseblk, fuse)

    // Takes it off and mounts the same image again, its files as they are,
    // with exactly these options (fusefat's rw+ besides, without which it
    // does not write); false, with why, where that fails.
    bool remount(const std::string& options);

private:
    fs kind;
    std::string image, log;
    bool up = false;
    void mount(fs kind, const std::string& options);
    void attach(const std::string& options);
    void detach();
};

// The file system's name, for messages.
const char* name(mounted::fs kind);

// True when KOV_REQUIRE_FUSE is set (and not 0): the machine must be able
// to mount, as CI's is, and a test that would skip fails instead.
bool fuse_required();

// Skips the test when the mount could not be had here, saying why, or fails
// it where fuse_required() says it must be had.
#define NEED_MOUNT(m)                                                        \
    do {                                                                     \
        if (!(m).ok) {                                                       \
            if (fuse_required()) FAIL() << (m).why << " (KOV_REQUIRE_FUSE)"; \
            GTEST_SKIP() << (m).why;                                         \
        }                                                                    \
    } while (0)
