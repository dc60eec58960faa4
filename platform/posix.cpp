// The POSIX side of the platform layer.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "fault.h"
#include "os.h"
#include "platform.h"

namespace os {

handle openr(const char* name) {
    int fd;
    do fd = ::open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return none;
    // A directory opens for reading here, but it is no file to read.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return none;
    }
    return fd;
}

handle openw(const char* name) {
    int fd;
    do fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? none : fd;
}

long long pread(handle h, void* buf, size_t n, uint64_t off) {
    char* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread((int)h, p + done, n - done, (off_t)(off + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += (size_t)r;
    }
    return (long long)done;
}

long long pwrite(handle h, const void* buf, size_t n, uint64_t off) {
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite((int)h, p + done, n - done, (off_t)(off + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        done += (size_t)w;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Each time the data pass a multiple of the window, start writing the
    // window behind them out, while the conversion goes on, so that the sync
    // before the renames has little left to wait for. A hint: its outcome
    // does not matter, the sync checks everything.
    constexpr uint64_t window = 4 << 20;
    uint64_t end = off + n;
    if (end / window != off / window)
        sync_file_range((int)h, (off_t)(end / window * window - window), (off_t)window,
                        SYNC_FILE_RANGE_WRITE);
#endif
    return (long long)done;
}

bool size(handle h, uint64_t* len) {
    struct stat st;
    if (fstat((int)h, &st) != 0) return false;
    *len = (uint64_t)st.st_size;
    return true;
}

bool fsync(handle h) {
    int r;
    do r = ::fsync((int)h);
    while (r != 0 && errno == EINTR);
    // Character devices and pipes cannot be synced; there is nothing to lose.
    return r == 0 || errno == EINVAL;
}

bool same(handle h, const char* name) {
    struct stat a, b;
    return fstat((int)h, &a) == 0 && stat(name, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool close(handle h) {
    // Linux releases the descriptor even when close reports EINTR: no retry.
    return ::close((int)h) == 0;
}

void out(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(1, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // nowhere to tell it; the work goes on
        s += w;
        n -= (size_t)w;
    }
}

}  // namespace os

namespace plat {

bool exists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

bool remove(const char* name) {
    // unlink never removes a directory, unlike remove(3).
    if (fault::hit()) return false;
    return ::unlink(name) == 0;
}

bool rename(const char* from, const char* to) {
    // rename(2) silently replaces an existing target, so it is no use here.
    // Ask the kernel to refuse instead.
    if (fault::hit()) return false;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // A file system without it: a new link also refuses an existing name.
    // Where links are unsupported too, refuse rather than guess.
    if (::link(from, to) != 0) return false;
    if (::unlink(from) != 0) {
        ::unlink(to);  // the old name still holds the file
        return false;
    }
    return true;
}

void syncdir() {
    // The renames live in the directory; without this a power cut can undo
    // them after the program said they were done.
    if (fault::hit()) return;
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void today(int* year, int* month, int* day) {
    // Asked once per record: the date is worked out again only when the
    // clock has moved on to another second.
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

// --- The keystroke ----------------------------------------------------------

namespace {

struct termios saved;
volatile sig_atomic_t raw = 0;
const int sigs[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction before[sizeof sigs / sizeof sigs[0]];

void restore() {
    if (raw) {
        tcsetattr(0, TCSAFLUSH, &saved);
        raw = 0;
    }
}

// Puts the terminal back and lets the signal take its default course, so
// Ctrl-C still ends the program and the shell gets its terminal as it was.
void onsignal(int sig) {
    restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

int keyfrom_pipe() {
    unsigned char c;
    ssize_t r;
    do r = ::read(0, &c, 1);
    while (r < 0 && errno == EINTR);
    return r == 1 ? c : -1;
}

}  // namespace

int key() {
    if (!isatty(0) || tcgetattr(0, &saved) != 0) return keyfrom_pipe();

    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof sigs / sizeof sigs[0]; i++)
        sigaction(sigs[i], &sa, &before[i]);

    struct termios t = saved;
    t.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    t.c_iflag &= ~(tcflag_t)ICRNL;  // Enter is a carriage return, as on DOS
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    raw = 1;
    int c = -1;
    if (tcsetattr(0, TCSANOW, &t) == 0) {
        unsigned char b;
        ssize_t r;
        do r = ::read(0, &b, 1);
        while (r < 0 && errno == EINTR);
        if (r == 1) c = b;
        // The rest of an arrow or function key must not reach the shell.
        // Its bytes normally arrive together; after an Escape wait a tenth
        // of a second for stragglers.
        if (c == 27) {
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 1;
            if (tcsetattr(0, TCSANOW, &t) == 0)
                while (::read(0, &b, 1) == 1) {}
        }
        tcflush(0, TCIFLUSH);
    }
    restore();
    for (size_t i = 0; i < sizeof sigs / sizeof sigs[0]; i++)
        sigaction(sigs[i], &before[i], nullptr);
    return c;
}

}  // namespace plat
