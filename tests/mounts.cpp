#include "mounts.h"

#include <cstdlib>
#include <cstring>

const char* name(mounted::fs kind) {
    switch (kind) {
    case mounted::fat: return "FAT";
    case mounted::exfat: return "exFAT";
    case mounted::ntfs: return "NTFS";
    }
    return "?";
}

#ifndef __linux__

// The FUSE drivers and the loop devices are set up the Linux way; elsewhere
// there is nothing to require.
bool fuse_required() { return false; }

mounted::mounted(fs k, const std::string&, bool) : dir(d.dir), kind(k) {
    why = std::string("no FUSE mount of a ") + name(kind) + " image on this system";
}

mounted::~mounted() = default;

bool mounted::remount(const std::string&) { return false; }
void mounted::mount(fs, const std::string&) {}
void mounted::attach(const std::string&) {}
void mounted::detach() {}

#else

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Big enough for mkntfs and mkfs.exfat (4 MiB at the least) and a few
// installations; the file is sparse, so it costs next to nothing.
constexpr uint64_t image_size = 8 << 20;

// A tool, found where root finds it even when the tests run with a user's
// PATH, which lacks the sbin directories.
std::string find(const std::string& tool) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin";
    std::istringstream s(dirs);
    for (std::string d; std::getline(s, d, ':');) {
        if (d.empty()) continue;
        std::string p = d + "/" + tool;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

struct tool {
    const char* name;
    const char* package;  // Debian's, for the reason
};

// What each file system needs, with the package that brings it.
std::vector<tool> tools(mounted::fs kind) {
    switch (kind) {
    case mounted::fat: return {{"mkfs.vfat", "dosfstools"}, {"fusefat", "fusefat"}};
    // exfat-fuse run by root always mounts a block device ("fuseblk"): an
    // image file is refused with ENOTBLK, so it goes through a loop device.
    case mounted::exfat:
        return {{"mkfs.exfat", "exfatprogs"}, {"mount.exfat-fuse", "exfat-fuse"}, {"losetup", "mount"}};
    case mounted::ntfs: return {{"mkntfs", "ntfs-3g"}, {"ntfs-3g", "ntfs-3g"}};
    }
    return {};
}

// Runs a tool with no input and its output in log, and waits for it, but
// not for ever: a FUSE driver that hangs instead of going into the
// background must not hang the suite. Returns its exit status, or -1.
int run(const std::vector<std::string>& argv, const std::string& log, std::string* out) {
    std::vector<char*> v;
    for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    // Everything the child uses is made before the fork: after it, in a
    // process that may have other threads, only plain system calls.
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int o = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || o < 0) {
        if (in >= 0) close(in);
        if (o >= 0) close(o);
        *out = "cannot open " + log + ": " + std::strerror(errno);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(o, 1);
        dup2(o, 2);
        // The daemon the driver leaves behind must hold nothing of ours,
        // least of all the pipe ctest reads the test's output from.
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 1024; fd++) close(fd);
        execv(v[0], v.data());
        _exit(127);
    }
    close(in);
    close(o);
    if (pid < 0) {
        *out = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            *out = argv[0] + " did not end within a minute";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream f(log);
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last line a tool printed: its own word on what went wrong.
std::string last(const std::string& out) {
    std::string s = out;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

std::string failed(const std::vector<std::string>& argv, int status, const std::string& out) {
    std::string cmd;
    for (const std::string& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
    std::string said = last(out);
    return cmd + (status < 0 ? "" : " failed (status " + std::to_string(status) + ")") +
           (said.empty() ? "" : ": " + said);
}

// The type in the mount table of the file system mounted on dir, or "" when
// nothing is. The table is read rather than the directory itself looked at:
// a look into a FUSE mount whose driver went wrong can hang.
std::string mounted_type(const std::string& dir) {
    std::ifstream f("/proc/self/mountinfo");
    for (std::string line; std::getline(f, line);) {
        // id parent major:minor root mountpoint options... - type source super
        std::istringstream s(line);
        std::string id, parent, dev, root, point, w;
        s >> id >> parent >> dev >> root >> point;
        if (point != dir) continue;
        while (s >> w && w != "-") {}
        std::string type;
        s >> type;
        return type;
    }
    return "";
}

// Whether a process still runs with dir among its arguments: the FUSE
// driver of the mount on it, which names it so.
bool driving(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f("/proc/" + pid + "/cmdline", std::ios::binary);
        for (std::string arg; std::getline(f, arg, '\0');)
            if (arg == dir) return true;
    }
    return false;
}

}  // namespace

bool fuse_required() {
    const char* v = std::getenv("KOV_REQUIRE_FUSE");
    return v && *v && std::strcmp(v, "0") != 0;
}

mounted::mounted(fs k, const std::string& options, bool bare) : dir(d.dir), kind(k) {
    // Every reason at once: a machine that lacks two things should not have
    // to be mended twice to learn of the second.
    std::vector<std::string> lack;
    if (access("/dev/fuse", F_OK) != 0) {
        lack.push_back("no /dev/fuse here");
    } else if (geteuid() == 0) {
        int f = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (f < 0) lack.push_back(std::string("cannot open /dev/fuse: ") + std::strerror(errno));
        else close(f);
    }
    // As a user some of it can work (Debian's ntfs-3g is set-user-ID root),
    // some cannot (fusefat opens /dev/fuse, which may be root's alone, and ends
    // with status 0, having mounted nothing): the same mounts for every
    // machine, made as root.
    if (geteuid() != 0)
        lack.push_back("not root (uid " + std::to_string(geteuid()) + "): the mounts are made as root");
    for (const tool& t : tools(kind))
        if (find(t.name).empty())
            lack.push_back(std::string(t.name) + " is missing (apt-get install " + t.package + ")");
    if (kind == exfat && access("/dev/loop-control", F_OK) != 0)
        lack.push_back("no loop devices (/dev/loop-control), which exfat-fuse needs");
    if (!lack.empty()) {
        why = std::string("no ") + name(kind) + " mount: ";
        for (size_t i = 0; i < lack.size(); i++) why += (i ? "; " : "") + lack[i];
        return;
    }
    // The mount table names the directory without any symbolic link on the
    // way, as /tmp may be.
    std::error_code ec;
    std::string real = std::filesystem::canonical(d.dir, ec).string();
    if (!ec) dir = real;
    image = d.dir + ".img";
    log = d.dir + ".log";
    // The stick as root would mount it: only root may write it (ntfs-3g
    // and exfat-fuse show every file 0777 unless told), so that a run as
    // root is not refused for a directory that others can change.
    mount(kind, bare ? options : "umask=022" + (options.empty() ? "" : "," + options));
    if (!ok) why = std::string("no ") + name(kind) + " mount: " + why;
}

void mounted::mount(fs kind, const std::string& options) {
    std::error_code ec;
    {
        std::ofstream f(image, std::ios::binary);
        if (f) std::filesystem::resize_file(image, image_size, ec);
        if (!f || ec) {
            why = "cannot make " + image + (ec ? ": " + ec.message() : "");
            return;
        }
    }

    std::vector<std::string> mkfs;
    std::string out;
    switch (kind) {
    case fat: mkfs = {find("mkfs.vfat"), image}; break;
    case exfat: mkfs = {find("mkfs.exfat"), image}; break;
    case ntfs: mkfs = {find("mkntfs"), "-F", "-Q", "-q", image}; break;
    }
    int st = run(mkfs, log, &out);
    if (st != 0) {
        why = failed(mkfs, st, out);
        return;
    }
    attach(options);
}

void mounted::attach(const std::string& options) {
    std::error_code ec;
    std::vector<std::string> mnt;
    std::string dev = image, out;
    int st;
    if (kind == exfat) {
        std::vector<std::string> attach = {find("losetup"), "-f", "--show", image};
        if ((st = run(attach, log, &out)) != 0) {
            why = failed(attach, st, out);
            return;
        }
        dev = last(out);
    }
    switch (kind) {
    // fusefat mounts nothing unless told how: it writes only with rw+.
    case fat: mnt = {find("fusefat"), "-o", "rw+" + (options.empty() ? "" : "," + options), image, dir}; break;
    case exfat: mnt = {find("mount.exfat-fuse")}; break;
    case ntfs: mnt = {find("ntfs-3g")}; break;
    }
    if (kind != fat) {
        if (!options.empty()) mnt.insert(mnt.end(), {"-o", options});
        mnt.insert(mnt.end(), {dev, dir});
    }
    st = run(mnt, log, &out);
    if (kind == exfat) {
        // Detached at once: the driver holds the device open, and the kernel
        // lets it go when the driver closes it, so that not even a test that
        // dies leaves a loop device behind.
        std::string ignored;
        run({find("losetup"), "-d", dev}, log + ".d", &ignored);
        std::filesystem::remove(log + ".d", ec);
    }
    if (st != 0) {
        why = failed(mnt, st, out);
        return;
    }
    // A status of 0 is no proof: fusefat ends so on an option it does not
    // know, having mounted nothing. Only the mount table says, and a test
    // must never write into the bare directory below instead.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((type = mounted_type(dir)).empty()) {
        if (std::chrono::steady_clock::now() > until) {
            why = failed(mnt, -1, out) + ": nothing mounted on " + dir + " after 5 seconds";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    up = true;
    ok = true;
}

bool mounted::remount(const std::string& options) {
    detach();
    ok = false;
    type.clear();
    attach(options);
    return ok;
}

mounted::~mounted() {
    detach();
    std::error_code ec;
    if (!image.empty()) std::filesystem::remove(image, ec);
    if (!log.empty()) std::filesystem::remove(log, ec);
}

void mounted::detach() {
    // A driver that came up only after the wait gave up on it must not
    // outlive the test either.
    if (!up && !image.empty()) umount2(dir.c_str(), MNT_DETACH);
    if (up) {
        // A program a test started may still be letting go of the
        // directory; after two seconds it is taken off all the same, so that
        // the directory below can be removed.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (umount2(dir.c_str(), 0) != 0) {
            if (errno != EBUSY || std::chrono::steady_clock::now() > until) {
                umount2(dir.c_str(), MNT_DETACH);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The driver writes the volume out after the mount is gone: the next
    // mount of the image waits for it to end, so as to find it whole.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (up && driving(dir) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    up = false;
}

#endif
