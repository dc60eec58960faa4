// The POSIX side of the system interface.
//
// KOV_PLAIN_POSIX leaves out what only Linux has (renameat2,
// sync_file_range), as on macOS and the BSDs; the portable code above then
// takes its fallbacks for real.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif
#include <termios.h>
#include <unistd.h>

#include "os.h"

#if defined(__linux__) && !defined(KOV_PLAIN_POSIX)
#define KOV_LINUX 1
#endif

namespace os {

namespace {

err fail() { return errno; }

#ifdef KOV_LINUX
// Where Linux keeps a file's access control list.
const char* const aclname = "system.posix_acl_access";
#endif

// Waits until fd can be used again after EAGAIN: a descriptor that was
// left in non-blocking mode by someone else still blocks us.
void await(int fd, short events) {
    pollfd p{fd, events, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

void fill(info* i, const struct stat& st) {
    *i = info{};
    i->k = S_ISREG(st.st_mode) ? kind::file : S_ISDIR(st.st_mode) ? kind::dir
         : S_ISLNK(st.st_mode) ? kind::link : kind::other;
    i->dev = (uint64_t)st.st_dev;
    i->ino = (uint64_t)st.st_ino;
    i->links = (uint64_t)st.st_nlink;
    i->size = (uint64_t)st.st_size;
    i->allocated = (uint64_t)st.st_blocks * 512;
    i->m = meta{(uint32_t)(st.st_mode & 07777), (int64_t)st.st_uid, (int64_t)st.st_gid};
#if defined(UF_IMMUTABLE)
    // The BSDs keep the flags in the stat itself.
    if (st.st_flags & (UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND)) i->noremove = i->norename = EPERM;
#endif
}

// An immutable or append-only file refuses to be removed or renamed, even
// by root: the check must know before the run finds out.
void flags(const char* name, bool follow, info* i) {
#ifdef KOV_LINUX
    struct statx x;
    if (::statx(AT_FDCWD, name, follow ? 0 : AT_SYMLINK_NOFOLLOW, 0, &x) != 0) return;
    const uint64_t fixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if (x.stx_attributes_mask & x.stx_attributes & fixed) i->noremove = i->norename = EPERM;
#else
    (void)name, (void)follow, (void)i;
#endif
}

#ifdef KOV_LINUX
// A file system that keeps no owners: every file shows the owner and bits
// that it was mounted with, and anyone who may write there may change it.
// FAT and exFAT, as the kernel has them or as FUSE drivers do (statfs says
// only "FUSE": the mount table names the driver).
bool ownerless(int fd, const struct stat& st) {
    struct statfs f;
    if (fstatfs(fd, &f) != 0) return false;
    if (f.f_type == 0x4d44 || f.f_type == 0x2011BAB0) return true;  // msdos, vfat; exfat
    if (f.f_type != 0x65735546) return false;
    FILE* m = fopen("/proc/self/mountinfo", "re");
    if (!m) return false;
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - fuse.fusefat /dev/loop0 rw"
    char line[4096];
    bool fat = false;
    while (!fat && fgets(line, sizeof line, m)) {
        unsigned maj, mnr;
        char type[256];
        const char* dash = strstr(line, " - ");
        if (!dash || sscanf(line, "%*s %*s %u:%u", &maj, &mnr) != 2 || sscanf(dash + 3, "%255s", type) != 1)
            continue;
        if (maj != major(st.st_dev) || mnr != minor(st.st_dev)) continue;
        std::string t = type;
        fat = t == "fuse.fusefat" || t == "fuse.exfat" || t == "fuseblk.exfat" || t == "fuse.exfat-fuse";
    }
    fclose(m);
    return fat;
}
#endif

err write_all(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            await(fd, POLLOUT);
            continue;
        }
        if (w < 0) return errno;
        if (w == 0) return EIO;
        s += w;
        n -= (size_t)w;
    }
    return 0;
}

// --- The keystroke ---------------------------------------------------------

struct termios saved, rawmode;
volatile sig_atomic_t raw = 0;
const char* volatile again_text = "";
const int endsigs[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction before_stop;

void restore() {
    if (raw) {
        tcsetattr(0, TCSAFLUSH, &saved);
        raw = 0;
    }
}

// What an ending signal says (lastwords): two buffers, the one in use
// whole before the handler may take it, so that a signal between never
// finds one half written.
struct said {
    char s[1024];
    size_t n = 0;
} last[2];
volatile sig_atomic_t lastin = -1;  // the one in use; -1: none
volatile sig_atomic_t ending = 0;

// Puts the terminal back, says what the run left, and lets the signal take
// its default course, so Ctrl-C still ends the program (the caller's shell
// sees an interrupted command) and the shell gets its terminal as it was.
// The other ending signals wait meanwhile (sa_mask): one line, once.
void onend(int sig) {
    restore();
    int at = lastin;
    if (!ending && at >= 0) write_all(2, last[at].s, last[at].n);
    ending = 1;
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ctrl-Z: the terminal goes back to the shell as it was, the program stops;
// on fg it takes the terminal again and asks its question anew.
void onstop(int) {
    int keep = errno;
    restore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(SIGTSTP);
    // Resumed.
    struct sigaction sa = {};
    sa.sa_handler = onstop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (tcsetattr(0, TCSAFLUSH, &rawmode) == 0) raw = 1;
    const char* a = again_text;
    write_all(1, a, strlen(a));
    errno = keep;
}

int readbyte() {
    for (;;) {
        unsigned char b;
        ssize_t r = ::read(0, &b, 1);
        if (r == 1) return b;
        if (r == 0) return -1;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            await(0, POLLIN);
            continue;
        }
        return -1;
    }
}

// Opens whatever stands under the name, non-blocking so that a FIFO there
// cannot hang us; the caller sees what it is and closes anything but a
// regular file, which is made blocking again.
err openany(const char* name, int flags, handle* h, info* i) {
    int fd;
    do fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        err e = fail();
        ::close(fd);
        return e;
    }
    fill(i, st);
    if (S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *h = fd;
    return 0;
}

// Whether every account the system has can be listed from here: where
// nsswitch.conf sends the look-up of users or groups to a source other
// than the local files (LDAP, SSSD, NIS), there may be members no
// enumeration shows. Without the file, the C library reads the files.
bool listable() {
    FILE* f = fopen("/etc/nsswitch.conf", "r");
    if (!f) return true;
    bool all = true;
    char buf[1024];
    while (fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        line = line.substr(0, line.find('#'));
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string db = line.substr(0, colon);
        db.erase(0, db.find_first_not_of(" \t"));
        db.erase(db.find_last_not_of(" \t\r\n") + 1);
        if (db != "passwd" && db != "group") continue;
        // The sources, less the actions in brackets between them.
        int depth = 0;
        std::string word;
        auto source = [&] {
            if (!word.empty() && word != "files" && word != "compat" && word != "systemd") all = false;
            word.clear();
        };
        for (char c : line.substr(colon + 1)) {
            if (c == '[') source(), depth++;
            else if (c == ']') depth = depth > 0 ? depth - 1 : 0;
            else if (depth == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) source();
            else if (depth == 0) word += c;
        }
        source();
    }
    fclose(f);
    return all;
}

#ifdef KOV_LINUX
// A field of the mount table, whose spaces, tabs and backslashes stand as
// octal escapes.
std::string unescaped(const std::string& w) {
    std::string s;
    for (size_t i = 0; i < w.size(); i++) {
        if (w[i] == '\\' && i + 3 < w.size() && w[i + 1] >= '0' && w[i + 1] <= '3') {
            s += (char)((w[i + 1] - '0') * 64 + (w[i + 2] - '0') * 8 + (w[i + 3] - '0'));
            i += 3;
        } else {
            s += w[i];
        }
    }
    return s;
}
#endif

class posix final : public sys {
public:
    err openr(const char* name, bool follow, handle* h, info* i) override {
        return openany(name, follow ? O_RDONLY : O_RDONLY | O_NOFOLLOW, h, i);
    }

    err create(const char* name, handle* h) override {
        int fd;
        do fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return fail();
        *h = fd;
        return 0;
    }

    err read(handle h, void* buf, size_t n, uint64_t off, size_t* got) override {
        char* p = static_cast<char*>(buf);
        *got = 0;
        while (*got < n) {
            ssize_t r = ::pread((int)h, p + *got, n - *got, (off_t)(off + *got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return fail();
            if (r == 0) break;
            *got += (size_t)r;
        }
        return 0;
    }

    err write(handle h, const void* buf, size_t n, uint64_t off) override {
        const char* p = static_cast<const char*>(buf);
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::pwrite((int)h, p + done, n - done, (off_t)(off + done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail();
            if (w == 0) return ENOSPC;
            done += (size_t)w;
        }
#ifdef KOV_LINUX
        // Each time the data pass a multiple of the window, start writing the
        // window behind them out, while the conversion goes on, so that the
        // sync before the renames has little left to wait for. A hint: its
        // outcome does not matter, the sync checks everything.
        constexpr uint64_t window = 4 << 20;
        uint64_t end = off + n;
        if (end / window != off / window)
            sync_file_range((int)h, (off_t)(end / window * window - window), (off_t)window,
                            SYNC_FILE_RANGE_WRITE);
#endif
        return 0;
    }

    err reserve(handle h, uint64_t n) override {
#ifdef KOV_LINUX
        int r;
        do r = ::fallocate((int)h, FALLOC_FL_KEEP_SIZE, 0, (off_t)n);
        while (r != 0 && errno == EINTR);
        return r == 0 ? 0 : fail();
#else
        // posix_fallocate would change the length: nothing here.
        (void)h, (void)n;
        return ENOTSUP;
#endif
    }

    // Cutting a file to its own length gives back the blocks reserved past
    // it (ext4, XFS and tmpfs do).
    err trim(handle h) override {
        struct stat st;
        if (fstat((int)h, &st) != 0) return fail();
        return ::ftruncate((int)h, st.st_size) == 0 ? 0 : fail();
    }

    err size(handle h, uint64_t* len) override {
        struct stat st;
        if (fstat((int)h, &st) != 0) return fail();
        *len = (uint64_t)st.st_size;
        return 0;
    }

    err sync(handle h) override {
        int r;
        do r = ::fsync((int)h);
        while (r != 0 && errno == EINTR);
        return r == 0 ? 0 : fail();
    }

    err close(handle h) override {
        // Linux releases the descriptor even when close reports EINTR: no retry.
        return ::close((int)h) == 0 ? 0 : fail();
    }

    err lock(handle h) override {
        // flock rather than fcntl: it works on a descriptor opened for
        // reading, and closing another descriptor of the file keeps it.
        int r;
        do r = ::flock((int)h, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        return r == 0 ? 0 : fail();
    }

    err stat(handle h, info* i) override {
        struct stat st;
        if (fstat((int)h, &st) != 0) return fail();
        fill(i, st);
        return 0;
    }

    err chown(handle h, int64_t uid, int64_t gid) override {
        return ::fchown((int)h, (uid_t)uid, (gid_t)gid) == 0 ? 0 : fail();
    }

    err chmod(handle h, uint32_t mode) override {
        return ::fchmod((int)h, (mode_t)(mode & 07777)) == 0 ? 0 : fail();
    }

    err copyextra(handle from, handle to, unsigned* lost) override {
#ifdef KOV_LINUX
        // Every extended attribute, as cp --preserve=all copies them, but
        // the access control list, which setacl gives.
        std::vector<char> names(4096), value;
        ssize_t n;
        while ((n = flistxattr((int)from, names.data(), names.size())) < 0 && errno == ERANGE)
            names.resize(names.size() * 2);
        if (n < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : fail();
        for (ssize_t at = 0; at < n; at += (ssize_t)strlen(names.data() + at) + 1) {
            const char* name = names.data() + at;
            if (strcmp(name, aclname) == 0) continue;
            ssize_t v = fgetxattr((int)from, name, nullptr, 0);
            if (v < 0) continue;  // gone meanwhile, or not ours to read
            value.resize((size_t)v + 1);
            if ((v = fgetxattr((int)from, name, value.data(), value.size())) < 0) continue;
            if (fsetxattr((int)to, name, value.data(), (size_t)v, 0) == 0) continue;
            if (errno != ENOTSUP && errno != ENOSYS && errno != EPERM && errno != EACCES) return fail();
            *lost |= strncmp(name, "system.posix_acl", 16) == 0 ? extra_acl
                   : strncmp(name, "security.", 9) == 0        ? extra_label
                                                               : extra_xattr;
        }
#else
        (void)from, (void)to, (void)lost;
#endif
        return 0;
    }

    err getacl(const char* name, acl* a) override {
        *a = acl{};
#ifdef KOV_LINUX
        a->known = true;
        std::vector<unsigned char> v(256);
        ssize_t n;
        while ((n = ::getxattr(name, aclname, v.data(), v.size())) < 0 && errno == ERANGE) v.resize(v.size() * 2);
        if (n < 0) return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? 0 : fail();
        // The kernel's form: a version (2), then entries of a 16-bit tag, 16
        // bits of permissions and a 32-bit id, all little-endian.
        auto le = [&](size_t at, int bytes) {
            uint32_t x = 0;
            for (int b = bytes - 1; b >= 0; b--) x = x << 8 | v[at + (size_t)b];
            return x;
        };
        if (n < 4 || le(0, 4) != 2) return EINVAL;
        for (size_t at = 4; at + 8 <= (size_t)n; at += 8) {
            acl::entry e;
            e.tag = le(at, 2);
            e.perm = le(at + 2, 2) & 7;
            if (e.tag == acl::user || e.tag == acl::group) e.id = le(at + 4, 4);
            a->entries.push_back(e);
        }
#else
        (void)name;
#endif
        return 0;
    }

    err setacl(handle h, const acl& a) override {
#ifdef KOV_LINUX
        if (a.entries.empty()) {
            if (::fremovexattr((int)h, aclname) == 0 || errno == ENODATA) return 0;
            return errno == ENOTSUP || errno == ENOSYS ? 0 : fail();
        }
        std::vector<unsigned char> v;
        auto le = [&](uint32_t x, int bytes) {
            for (int b = 0; b < bytes; b++) v.push_back((unsigned char)(x >> (8 * b)));
        };
        le(2, 4);
        // In the order the kernel keeps them: by tag, then by id.
        std::vector<acl::entry> e = a.entries;
        std::sort(e.begin(), e.end(), [](const acl::entry& x, const acl::entry& y) {
            return x.tag != y.tag ? x.tag < y.tag : x.id < y.id;
        });
        for (const acl::entry& x : e) {
            le(x.tag, 2);
            le(x.perm, 2);
            le(x.tag == acl::user || x.tag == acl::group ? (uint32_t)x.id : 0xffffffffu, 4);
        }
        return ::fsetxattr((int)h, aclname, v.data(), v.size(), 0) == 0 ? 0 : fail();
#else
        (void)h, (void)a;
        return 0;
#endif
    }

    err whose(handle h, holder* o) override {
        struct stat st;
        if (fstat((int)h, &st) != 0) return fail();
        *o = holder{};
        o->me = (int64_t)geteuid();
        o->owner = st.st_uid == geteuid() ? holder::self : st.st_uid == 0 ? holder::system : holder::other;
#ifdef KOV_LINUX
        o->owners = !ownerless((int)h, st);
#endif
        return 0;
    }

    err look(const char* name, bool follow, info* i) override {
        struct stat st;
        *i = info{};
        if ((follow ? ::stat(name, &st) : ::lstat(name, &st)) != 0)
            return errno == ENOENT || errno == ENOTDIR ? 0 : fail();
        fill(i, st);
        flags(name, follow, i);
        if (i->k == kind::link) {
            // Where it points, for the operator: a link to nothing is told
            // by where it leads.
            ssize_t n = ::readlink(name, i->target, sizeof i->target - 1);
            i->target[n > 0 ? n : 0] = 0;
        }
        // In a sticky directory (/tmp's 1777) only the file's owner, the
        // directory's or root may remove or rename a name.
        struct stat dir;
        if (!i->noremove && strchr(name, '/') == nullptr && ::stat(".", &dir) == 0 && (dir.st_mode & S_ISVTX) &&
            geteuid() != 0 && st.st_uid != geteuid() && dir.st_uid != geteuid())
            i->noremove = i->norename = EPERM;
        return 0;
    }

    err list(std::vector<std::string>* names) override {
        names->clear();
        DIR* d = opendir(".");
        if (!d) return fail();
        errno = 0;
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
            errno = 0;
        }
        err e = errno;
        closedir(d);
        return e;
    }

    err writable(const char* name) override {
        // The directory: names are made and removed in it.
        int how = std::strcmp(name, ".") == 0 ? W_OK | X_OK : W_OK;
        return faccessat(AT_FDCWD, name, how, AT_EACCESS) == 0 ? 0 : fail();
    }

    err remove(const char* name) override { return ::unlink(name) == 0 ? 0 : fail(); }

    err rename(const char* from, const char* to) override {
        // rename(2) silently replaces an existing name; ask the kernel to
        // refuse instead where it can.
#ifdef KOV_LINUX
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : fail();
#else
        (void)from, (void)to;
        return ENOTSUP;
#endif
    }

    err replace(const char* from, const char* to) override { return ::rename(from, to) == 0 ? 0 : fail(); }

    err link(const char* from, const char* to) override {
        return ::link(from, to) == 0 ? 0 : fail();
    }

    err syncdir() override {
        // The renames live in the directory; without this a power cut can
        // undo them after the program said they were done.
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef KOV_LINUX
        // Where no descriptor is left for the directory (the users and the
        // record are held open), the system's own sync does it: Linux's
        // waits until everything is on the disk, as fsync would.
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            ::sync();
            return 0;
        }
#endif
        if (fd < 0) return fail();
        err e = ::fsync(fd) == 0 ? 0 : fail();
        ::close(fd);
        return e;
    }

    err chdir(const char* dir) override { return ::chdir(dir) == 0 ? 0 : fail(); }

    err fs(fsinfo* f) override {
        struct statvfs s;
        if (statvfs(".", &s) != 0) return fail();
        *f = fsinfo{};
        f->block = s.f_frsize ? (uint64_t)s.f_frsize : (uint64_t)s.f_bsize;
        f->free = (uint64_t)s.f_bavail;
        // Root may take the blocks kept for root, but not those a file
        // system keeps for itself, which f_bfree counts too: root's room is
        // known only where the file system says how many those are.
        if (geteuid() == 0 && s.f_bfree > s.f_bavail) {
            uint64_t own;
            if (ownblocks(&own))
                f->free = (uint64_t)s.f_bfree > own ? std::max((uint64_t)s.f_bfree - own, f->free) : f->free;
            else
                f->rootshare = true;
        }
        // Some FAT drivers give no counts at all.
        f->counted = s.f_blocks != 0;
        // The files it may still make, where it counts them.
        if (s.f_files != 0) f->files = geteuid() == 0 ? (uint64_t)s.f_ffree : (uint64_t)s.f_favail;
        struct rlimit r;
        if (getrlimit(RLIMIT_FSIZE, &r) == 0 && r.rlim_cur != RLIM_INFINITY) f->filelimit = (uint64_t)r.rlim_cur;
        // The descriptors still free: the limit, less those open now. A
        // limit past what a run could come near is none.
        if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur <= 65536) {
            uint64_t open = 0;
            for (int fd = 0; fd < (int)r.rlim_cur; fd++)
                if (fcntl(fd, F_GETFD) != -1) open++;
            f->handles = (uint64_t)r.rlim_cur > open ? (uint64_t)r.rlim_cur - open : 0;
        }
#ifdef KOV_LINUX
        f->syncholds = false;  // syncdir() does without
#endif
#ifdef KOV_LINUX
        // tmpfs and ramfs map a file's pages in memory, not in blocks.
        struct statfs t;
        if (::statfs(".", &t) == 0 && (t.f_type == 0x01021994 || t.f_type == (long)0x858458f6)) f->mapped = false;
#endif
        return 0;
    }

    // The blocks the file system of the current directory keeps for itself,
    // from everyone, root too: ext4's reserved clusters, which it shows
    // under the name of its device (found from the device number). False
    // where it does not say.
    static bool ownblocks(uint64_t* n) {
#ifdef KOV_LINUX
        struct statfs t;
        struct stat st;
        if (::statfs(".", &t) != 0 || t.f_type != 0xEF53 || ::stat(".", &st) != 0) return false;
        char dev[64], link[4096];
        snprintf(dev, sizeof dev, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
        ssize_t len = readlink(dev, link, sizeof link - 1);
        if (len <= 0) return false;
        link[len] = 0;
        const char* name = strrchr(link, '/') ? strrchr(link, '/') + 1 : link;
        std::string path = std::string("/sys/fs/ext4/") + name + "/reserved_clusters";
        FILE* f = fopen(path.c_str(), "re");
        if (!f) return false;
        unsigned long long v;
        bool got = fscanf(f, "%llu", &v) == 1;
        fclose(f);
        if (got) *n = (uint64_t)v;
        return got;
#else
        (void)n;
        return false;
#endif
    }

    err out(const char* s, size_t n) override { return write_all(1, s, n); }
    err errout(const char* s, size_t n) override { return write_all(2, s, n); }

    void toterm(const char* s, size_t n) override {
        // Only when the key comes from a terminal that standard output is
        // not: a question asked into a log file would wait unseen.
        struct stat in, out;
        if (!isatty(0) || fstat(0, &in) != 0) return;
        if (fstat(1, &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) return;
        const char* name = ttyname(0);
        if (!name) return;
        int fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        write_all(fd, s, n);
        ::close(fd);
    }

    int key(const char* question) override {
        if (!isatty(0) || tcgetattr(0, &saved) != 0) return readbyte();

        // The ending signals are onend's from the start (start()).
        struct sigaction sa = {};
        sigemptyset(&sa.sa_mask);
        again_text = question;
        sa.sa_handler = onstop;
        sigaction(SIGTSTP, &sa, &before_stop);

        rawmode = saved;
        rawmode.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        rawmode.c_iflag &= ~(tcflag_t)ICRNL;  // Enter is a carriage return, as on DOS
        rawmode.c_cc[VMIN] = 1;
        rawmode.c_cc[VTIME] = 0;
        int c = -1;
        // TCSAFLUSH drops whatever was typed before the question was shown.
        if (tcsetattr(0, TCSAFLUSH, &rawmode) == 0) {
            raw = 1;
            c = readbyte();
            // The rest of an arrow or function key must not reach the shell.
            // Its bytes normally arrive together; after an Escape wait a
            // tenth of a second for stragglers.
            if (c == 27) {
                struct termios t = rawmode;
                t.c_cc[VMIN] = 0;
                t.c_cc[VTIME] = 1;
                unsigned char b;
                if (tcsetattr(0, TCSANOW, &t) == 0)
                    while (::read(0, &b, 1) == 1) {}
            }
            tcflush(0, TCIFLUSH);
        }
        sigaction(SIGTSTP, &before_stop, nullptr);
        restore();
        return c;
    }

    bool ownconsole() override { return false; }

    charset shows() override {
        // The operator's locale, asked once and then put back: the rest of
        // the program reads and writes bytes, and wants the C library's
        // own character handling unchanged.
        static int known = -1;
        if (known < 0) {
            std::string was = setlocale(LC_CTYPE, nullptr) ? setlocale(LC_CTYPE, nullptr) : "C";
            const char* set = setlocale(LC_CTYPE, "") ? nl_langinfo(CODESET) : nullptr;
            known = set && (strcmp(set, "UTF-8") == 0 || strcmp(set, "utf8") == 0) ? 1 : 0;
            setlocale(LC_CTYPE, was.c_str());
        }
        return known ? charset::utf8 : charset::escaped;
    }

    void start() override {
        for (int fd = 0; fd <= 2; fd++)
            if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
                // open takes the lowest free descriptor: this one.
                if (::open("/dev/null", O_RDWR) != fd) _exit(127);
            }
        // A closed pipe or a file size limit must not kill us between two
        // renames: the write fails instead and is reported like any other.
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        // An ending signal says what the run left before it ends it; one
        // that the caller ignores (nohup) stays ignored.
        struct sigaction sa = {};
        sa.sa_handler = onend;
        sigemptyset(&sa.sa_mask);
        for (int sig : endsigs) sigaddset(&sa.sa_mask, sig);
        for (int sig : endsigs) {
            struct sigaction was;
            if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
        }
    }

    // What was blocked before stays blocked after: only ours are undone.
    void hold() override {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : endsigs) sigaddset(&s, sig);
        sigprocmask(SIG_BLOCK, &s, &held);
    }
    void release() override { sigprocmask(SIG_SETMASK, &held, nullptr); }

    void lastwords(const char* s, size_t n) override {
        int at = lastin == 0 ? 1 : 0;
        last[at].n = std::min(n, sizeof last[at].s);
        memcpy(last[at].s, s, last[at].n);
        lastin = at;
    }

    bool privileged() override { return geteuid() == 0; }

    void mayown(int64_t uid, int64_t gid, bool* owner, bool* group) override {
        bool root = geteuid() == 0;
        *owner = root || uid < 0 || (uid_t)uid == geteuid();
        *group = root || gid < 0 || (gid_t)gid == getegid();
        if (*group) return;
        std::vector<gid_t> mine((size_t)std::max(getgroups(0, nullptr), 0));
        int n = getgroups((int)mine.size(), mine.data());
        for (int i = 0; i < n; i++) *group = *group || mine[(size_t)i] == (gid_t)gid;
    }

    std::string account(int64_t id, bool group) override {
        std::vector<char> buf(16384);
        if (group) {
            struct group g, *r = nullptr;
            if (getgrgid_r((gid_t)id, &g, buf.data(), buf.size(), &r) == 0 && r) return r->gr_name;
        } else {
            struct passwd p, *r = nullptr;
            if (getpwuid_r((uid_t)id, &p, buf.data(), buf.size(), &r) == 0 && r) return r->pw_name;
        }
        return std::to_string(id);
    }

    bool groups(int64_t uid, std::vector<int64_t>* gids) override {
        gids->clear();
        std::vector<char> buf(16384);
        struct passwd p, *r = nullptr;
        if (getpwuid_r((uid_t)uid, &p, buf.data(), buf.size(), &r) != 0 || !r) return false;
        std::vector<gid_t> g(64);
        int n = (int)g.size();
        while (getgrouplist(r->pw_name, r->pw_gid, g.data(), &n) < 0) {
            if (n <= (int)g.size()) n = (int)g.size() * 2;  // some systems do not say how many
            if (n > 65536) return false;
            g.resize((size_t)n);
        }
        for (int i = 0; i < n; i++) gids->push_back((int64_t)g[(size_t)i]);
        return true;
    }

    bool members(int64_t gid, std::vector<std::string>* names) override {
        names->clear();
        auto add = [&](const char* n) {
            if (std::find(names->begin(), names->end(), n) == names->end()) names->push_back(n);
        };
        auto isroot = [](const char* n) {
            std::vector<char> b(16384);
            struct passwd p, *r = nullptr;
            return getpwnam_r(n, &p, b.data(), b.size(), &r) == 0 && r && r->pw_uid == 0;
        };
        std::vector<char> buf(16384);
        struct group g, *r = nullptr;
        int e;
        while ((e = getgrgid_r((gid_t)gid, &g, buf.data(), buf.size(), &r)) == ERANGE && buf.size() < (1u << 24))
            buf.resize(buf.size() * 2);
        if (e == 0 && r)
            for (char** m = r->gr_mem; *m; m++)
                if (!isroot(*m)) add(*m);
        // Those whose own group it is are not listed in it.
        setpwent();
        while (struct passwd* p = getpwent())
            if ((int64_t)p->pw_gid == gid && p->pw_uid != 0) add(p->pw_name);
        endpwent();
        return e == 0 && listable();
    }

    void self(int64_t* uid, int64_t* gid) override {
        *uid = (int64_t)geteuid();
        *gid = (int64_t)getegid();
    }

    bool mountof(std::string* type, std::string* volume) override {
        type->clear();
        volume->clear();
#ifdef KOV_LINUX
        struct stat here;
        if (::stat(".", &here) != 0) return false;
        std::string dev = std::to_string(major(here.st_dev)) + ":" + std::to_string(minor(here.st_dev)), source;
        FILE* f = fopen("/proc/self/mountinfo", "r");
        if (!f) return false;
        // id parent major:minor root point options... - type source super;
        // the last of a device's lines is the mount on top.
        std::vector<char> buf(8192);
        while (fgets(buf.data(), (int)buf.size(), f)) {
            std::string line(buf.data());
            size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
            if (b == std::string::npos || line.compare(b + 1, dev.size() + 1, dev + " ") != 0) continue;
            size_t dash = line.find(" - ");
            if (dash == std::string::npos) continue;
            size_t t = dash + 3, te = line.find(' ', t);
            if (te == std::string::npos) continue;
            size_t se = line.find(' ', te + 1);
            *type = line.substr(t, te - t);
            source = unescaped(line.substr(te + 1, se == std::string::npos ? std::string::npos : se - te - 1));
        }
        fclose(f);
        if (type->empty()) return false;
        // The boot sector of the device or image mounted: only a block
        // device or a file, named in full (fusefat names itself there).
        if (source.empty() || source[0] != '/') return true;
        int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return true;
        struct stat st;
        char oem[8];
        if (fstat(fd, &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) &&
            ::pread(fd, oem, sizeof oem, 3) == (ssize_t)sizeof oem)
            volume->assign(oem, sizeof oem);
        ::close(fd);
        return true;
#else
        return false;
#endif
    }

    void today(int* year, int* month, int* day) override {
        // Asked once per record: the date is worked out again only when the
        // clock has moved on to another second. Working it out each time
        // costs a run of 32,767 users about 4 ms, 3 % of it (bench/run).
        static time_t last = (time_t)-1;
        static struct tm tm;
        time_t t = time(nullptr);
        if (t != last) {
            localtime_r(&t, &tm);
            last = t;
        }
        *year = tm.tm_year + 1900;
        *month = tm.tm_mon + 1;
        *day = tm.tm_mday;
    }

    void clock(stamp* s) override {
        time_t t = time(nullptr);
        struct tm tm = {};
        localtime_r(&t, &tm);
        *s = stamp{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, 0};
        // The offset as the difference of the two readings of the moment,
        // which every system has (tm_gmtoff is not POSIX).
        struct tm u = {};
        gmtime_r(&t, &u);
        long local = ((long)tm.tm_yday * 24 + tm.tm_hour) * 60 + tm.tm_min;
        long utc = ((long)u.tm_yday * 24 + u.tm_hour) * 60 + u.tm_min;
        // Across the turn of a year, the earlier reading is on its 31
        // December: its day of the year counts the days of that year.
        if (tm.tm_year > u.tm_year) local += (long)(u.tm_yday + 1) * 24 * 60;
        if (tm.tm_year < u.tm_year) utc += (long)(tm.tm_yday + 1) * 24 * 60;
        s->offset = (int)(local - utc);
    }

    std::string cwd() override {
        std::vector<char> b(4096);
        while (!getcwd(b.data(), b.size())) {
            if (errno != ERANGE || b.size() > (1u << 20)) return "";
            b.resize(b.size() * 2);
        }
        return b.data();
    }

    cause why(err e) override {
        switch (e) {
        case ENOENT: case ENOTDIR: return cause::missing;
        case EEXIST: case ENOTEMPTY: return cause::exists;
        // What rename and link say where the file system cannot do them:
        // EPERM from link is "no hard links here".
        // And chown and chmod where the file system keeps no owners (FAT)
        // or this process may not give the file away.
        case EINVAL: case ENOSYS: case EPERM:
#if EOPNOTSUPP != ENOTSUP
        case EOPNOTSUPP:
#endif
        case ENOTSUP: return cause::unsupported;
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EAGAIN: return cause::busy;
        case ENOSPC: return cause::nospace;
        case EFBIG: return cause::toolarge;
        case EISDIR: return cause::isdir;
        case EPIPE: return cause::closed;
        case EMFILE: case ENFILE: return cause::handles;
        case EACCES: return cause::denied;
        default: return cause::other;
        }
    }

    void words(err e, char* buf, size_t n) override { snprintf(buf, n, "%s", strerror(e)); }

    err code(cause c) override {
        switch (c) {
        case cause::missing: return ENOENT;
        case cause::exists: return EEXIST;
        case cause::unsupported: return ENOTSUP;
        case cause::busy: return EWOULDBLOCK;
        case cause::nospace: return ENOSPC;
        case cause::toolarge: return EFBIG;
        case cause::isdir: return EISDIR;
        case cause::closed: return EPIPE;
        case cause::handles: return EMFILE;
        case cause::denied: return EACCES;
        case cause::other: return EIO;
        }
        return EIO;
    }

private:
    sigset_t held;
};

}  // namespace

// The bytes of each argument are the name as this system spells it.
void arguments(int*, char***) {}

sys& native() {
    static posix p;
    return p;
}

}  // namespace os
