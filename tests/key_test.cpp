// The overwrite question on a real terminal: a pseudo-terminal.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "inst.h"
TEST(Key, NotOnWindows) { POSIX_ONLY("a pseudo-terminal (the fault sweep covers the rest)"); }
#else

#include <chrono>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "inst.h"

namespace {

struct ptyresult {
    int status;
    std::string out;      // as the terminal shows it: each LF as CR LF
    std::string pending;  // input still unread once the program ended
    bool same;            // terminal settings as before the run
};

bool sametty(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs kovlift on a pseudo-terminal and types keys once it waits for one.
ptyresult runpty(const inst& d, const std::string& keys) {
    int m, s;
    if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    termios before;
    tcgetattr(s, &before);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(s, TIOCSCTTY, 0);
        dup2(s, 0);
        dup2(s, 1);
        close(m);
        if (chdir(d.dir.c_str()) != 0) _exit(126);
        std::vector<char*> a = argv(kovlift);
        execvp(a[0], a.data());
        _exit(127);
    }
    ptyresult r{};
    auto drain = [&](int ms) {
        pollfd p{m, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, ms) > 0) {
            ssize_t n = read(m, buf, sizeof buf);
            if (n <= 0) break;
            r.out.append(buf, (size_t)n);
        }
    };
    // Type only once echo is off: the program is then at its read.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        termios t;
        tcgetattr(s, &t);
        if (!(t.c_lflag & ECHO)) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
        drain(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (write(m, keys.data(), keys.size()) != (ssize_t)keys.size()) throw std::runtime_error("type");
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) drain(10);
    drain(50);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    termios after;
    tcgetattr(s, &after);
    r.same = sametty(before, after);
    // Whatever the program left unread is still in the terminal's queue.
    termios peek = after;
    peek.c_lflag &= ~(tcflag_t)ICANON;
    peek.c_cc[VMIN] = 0;
    peek.c_cc[VTIME] = 0;
    tcsetattr(s, TCSANOW, &peek);
    char buf[64];
    ssize_t n;
    while ((n = read(s, buf, sizeof buf)) > 0) r.pending.append(buf, (size_t)n);
    close(m);
    close(s);
    return r;
}

std::string onscreen(std::string s) {
    std::string t;
    for (char c : s) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return t;
}

const std::string head = onscreen(
    "\nKOVLIFT - Converts KOV v1.0x to v1.82\nBy Wendle, Korvane Software(TM)\n"
    "\nACTIONS.KOV exists!  Overwrite (y/N)? ");
const std::string nousers =
    onscreen("Converting old style USERS.KOV:  0    \nCan't open USERS.KOV!!\n\n");

TEST(Key, OnATerminal) {
    struct keycase {
        const char* name;
        std::string keys, after;  // what follows the question on the screen
        bool replaced;
    };
    const keycase cases[] = {
        {"y without Enter", "y",
         onscreen("Y\n\nBuilding ACTIONS.KOV...\n\nCan't open ACTION.KOV!!\n\n") + nousers, true},
        {"arrow key: one code, the rest discarded", "\x1b[A",
         onscreen("\x1b\n\n") + nousers, false},
        {"function key", "\x1b[15~", onscreen("\x1b\n\n") + nousers, false},
        {"Enter is a carriage return", "\r", "\r" + onscreen("\n\n") + nousers, false},
    };
    for (const keycase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("ACTIONS.KOV", "old");
        ptyresult r = runpty(d, c.keys);
        EXPECT_EQ(r.out, head + c.after);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.pending, "");
        EXPECT_TRUE(r.same);
        EXPECT_EQ(d.get("ACTIONS.KOV"), c.replaced ? "" : "old");
    }
}

TEST(Key, CtrlCEndsTheProgramAndRestoresTheTerminal) {
    inst d;
    d.put("ACTIONS.KOV", "old");
    ptyresult r = runpty(d, "\x03");
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_TRUE(r.same);
    EXPECT_EQ(r.out, head);
    EXPECT_EQ(d.get("ACTIONS.KOV"), "old");
    EXPECT_EQ(d.names(), "ACTIONS.KOV");
}

}  // namespace

#endif
