// The overwrite question on a real terminal: a pseudo-terminal, with a
// small shell of the test's own around the program for job control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include "inst.h"
TEST(Key, NotOnWindows) { POSIX_ONLY("a pseudo-terminal (the fault sweep covers the rest)"); }
#else

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "inst.h"
#include "records.h"
#include "texts.h"

namespace {

struct ptyresult {
    int status;
    std::string out;      // as the terminal shows it: each LF as CR LF
    std::string pending;  // input still unread once the program ended
    bool same;            // terminal settings as before the run
    bool stopped_same;    // and while the program was stopped (Ctrl-Z)
};

bool sametty(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct typing {
    std::string early;     // typed before the program asks
    std::string keys;      // typed once it waits for a key
    bool stop = false;     // keys begin with Ctrl-Z: continue it, then type again
    std::string after;     // typed after the continue
    bool nonblock = false; // the terminal is left in non-blocking mode
    std::string logfile;   // standard output goes to this file, not the terminal
};

// Waits until the program has the terminal without echo: it is at its read.
// What it printed before is read off at once: a program that then ends
// takes its session's terminal down with it, and unread output with it.
bool atread(int s, int m, std::string& out) {
    auto start = std::chrono::steady_clock::now();
    auto drain = [&] {
        pollfd p{m, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, 0) > 0) {
            ssize_t n = read(m, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, (size_t)n);
        }
    };
    for (;;) {
        termios t;
        tcgetattr(s, &t);
        drain();
        if (!(t.c_lflag & ECHO)) return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Whether this machine gives out pseudo-terminals (a build chroot may not).
bool havepty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) return false;
    bool ok = grantpt(m) == 0 && unlockpt(m) == 0 && ptsname(m) != nullptr;
    close(m);
    return ok;
}

#define NEED_PTY \
    if (!havepty()) GTEST_SKIP() << "no pseudo-terminal to be had here (a chroot without devpts?): skipped"

// Runs kovlift on a pseudo-terminal. A shell of ours in between starts it
// as the foreground job, tells the test when it stops, and continues it in
// the foreground when the test says so, as an interactive shell's fg does.
// Standard error goes nowhere, or to errfile where one is named.
ptyresult runpty(const inst& d, const typing& ty, const std::string& errfile = "") {
    // posix_openpt, not openpty: the same on every POSIX system.
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) throw std::runtime_error("posix_openpt");
    int s = open(ptsname(m), O_RDWR | O_NOCTTY);
    if (s < 0) throw std::runtime_error("ptsname");
    termios before;
    tcgetattr(s, &before);
    int tell[2], go[2];
    if (pipe(tell) != 0 || pipe(go) != 0) throw std::runtime_error("pipe");
    // Typed early, and waited for until the terminal has echoed it: only then
    // is it in the input queue, where the program will find it (the system
    // hands typed bytes over to the terminal in its own time).
    std::string echoed;
    if (!ty.early.empty()) {
        if (write(m, ty.early.data(), ty.early.size()) < 0) throw std::runtime_error("type");
        pollfd p{m, POLLIN, 0};
        char buf[64];
        while (echoed.size() < ty.early.size() && poll(&p, 1, 20000) > 0) {
            ssize_t n = read(m, buf, sizeof buf);
            if (n <= 0) break;
            echoed.append(buf, (size_t)n);
        }
    }
    pid_t shell = fork();
    if (shell == 0) {
        setsid();
        ioctl(s, TIOCSCTTY, 0);
        signal(SIGTTOU, SIG_IGN);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            tcsetpgrp(s, getpid());
            signal(SIGTTOU, SIG_DFL);
            dup2(s, 0);
            dup2(s, 1);
            if (!ty.logfile.empty()) dup2(open(ty.logfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            int quiet = errfile.empty() ? open("/dev/null", O_WRONLY)
                                        : open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(quiet, 2);
            if (ty.nonblock) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
            close(m);
            if (chdir(d.dir.c_str()) != 0) _exit(126);
            cmdline a(kovlift);
            execvp(a.argv[0], a.argv.data());
            _exit(127);
        }
        setpgid(job, job);
        tcsetpgrp(s, job);
        int st;
        while (waitpid(job, &st, WUNTRACED) == job && WIFSTOPPED(st)) {
            tcsetpgrp(s, getpgrp());
            char c = 'S';
            if (write(tell[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(125);
            tcsetpgrp(s, job);
            kill(-job, SIGCONT);
        }
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    }
    ptyresult r{};
    r.out = echoed;
    auto drain = [&](int ms) {
        pollfd p{m, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, ms) > 0) {
            ssize_t n = read(m, buf, sizeof buf);
            if (n <= 0) break;
            r.out.append(buf, (size_t)n);
        }
    };
    auto type = [&](const std::string& k) {
        if (write(m, k.data(), k.size()) != (ssize_t)k.size()) throw std::runtime_error("type");
    };
    atread(s, m, r.out);
    type(ty.keys);
    if (ty.stop) {
        char c;
        pollfd p{tell[0], POLLIN, 0};
        if (poll(&p, 1, 20000) > 0 && read(tell[0], &c, 1) == 1) {
            termios now;
            tcgetattr(s, &now);
            r.stopped_same = sametty(before, now);
            c = 'G';
            if (write(go[1], &c, 1) != 1) throw std::runtime_error("continue");
            atread(s, m, r.out);
            type(ty.after);
        }
    }
    int st = 0;
    while (waitpid(shell, &st, WNOHANG) == 0) drain(10);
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
    for (int fd : {m, s, tell[0], tell[1], go[0], go[1]}) close(fd);
    return r;
}

std::string onscreen(std::string s) {
    std::string t;
    for (char c : s) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return t;
}

const std::string head = onscreen(texts::liftbanner + texts::question);
const std::string users = onscreen(texts::oneuser());
const std::string yes = onscreen("Y\n" + texts::nolists) + users;
const std::string no = onscreen("\n\n") + users;

TEST(Key, OnATerminal) {
    NEED_PTY;
    struct keycase {
        const char* name;
        typing ty;
        std::string after;  // what follows the question on the screen
        bool replaced;
    };
    const keycase cases[] = {
        {"y without Enter", {"", "y", false, "", false, ""}, yes, true},
        {"n", {"", "n", false, "", false, ""}, onscreen("N") + no, false},
        // A key that is no printable character shows as nothing.
        {"arrow key: one code, the rest discarded", {"", "\x1b[A", false, "", false, ""}, no, false},
        {"function key", {"", "\x1b[15~", false, "", false, ""}, no, false},
        {"Enter is no", {"", "\r", false, "", false, ""}, no, false},
        {"keys typed before the question are not its answer", {"y", "n", false, "", false, ""}, onscreen("N") + no,
         false},
        {"a terminal left non-blocking still waits", {"", "y", false, "", true, ""}, yes, true},
        {"Ctrl-Z stops, fg asks anew", {"", "\x1a", true, "y", false, ""}, onscreen(texts::question) + yes, true},
    };
    for (const keycase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("ACTIONS.KOV", "old");
        d.put("USERS.KOV", records::v10x_user(0, true));
        ptyresult r = runpty(d, c.ty);
        // What was typed early the terminal itself echoed, before the program ran.
        EXPECT_EQ(r.out, c.ty.early + head + c.after);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.pending, "");
        EXPECT_TRUE(r.same);
        if (c.ty.stop) {
            EXPECT_TRUE(r.stopped_same) << "the shell got the terminal back as it was";
        }
        // Y takes the merge, which without ACTION.KOV keeps the list there;
        // any other key declines it.
        EXPECT_EQ(d.get("ACTIONS.KOV"), "old");
        EXPECT_THAT(d.get("UPGRADE.LOG"), testing::HasSubstr(c.replaced ? "merge: ACTION.KOV missing, ACTIONS.KOV kept"
                                                                        : "merge: declined, ACTIONS.KOV kept"));
    }
}

// kovlift > run.log: the question and its echo reach the terminal the key
// is read from, and the log keeps the console's bytes as ever.
TEST(Key, QuestionReachesTheTerminalWhenOutputGoesElsewhere) {
    NEED_PTY;
    inst d;
    d.put("ACTIONS.KOV", "old");
    d.put("USERS.KOV", records::v10x_user(0, true));
    typing ty{"", "n", false, "", false, d.dir + ".log"};
    ptyresult r = runpty(d, ty);
    EXPECT_EQ(r.out, onscreen(texts::question + "N\n"));
    std::ifstream in(ty.logfile, std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(ty.logfile.c_str());
    EXPECT_EQ(log, texts::liftbanner + texts::question + "N\n\n" + texts::oneuser());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("ACTIONS.KOV"), "old");
}

TEST(Key, CtrlCEndsTheProgramAndRestoresTheTerminal) {
    NEED_PTY;
    inst d;
    d.put("ACTIONS.KOV", "old");
    d.put("USERS.KOV", records::v10x_user(0, true));
    // What it says of what it left goes to standard error, a file here,
    // before it ends as the interrupt ends it.
    std::string errs = d.dir + ".err";
    ptyresult r = runpty(d, {"", "\x03", false, "", false, ""}, errs);
    std::ifstream in(errs, std::ios::binary);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(errs.c_str());
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_TRUE(r.same);
    EXPECT_EQ(r.out, head);
    EXPECT_EQ(err, "kovlift: interrupted; nothing was written\n");
    EXPECT_EQ(d.get("ACTIONS.KOV"), "old");
    EXPECT_EQ(d.names(), "ACTIONS.KOV USERS.KOV");
}

}  // namespace

#endif
