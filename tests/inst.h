// A fresh installation directory for one test, and a way to run the real
// programs in it with given standard input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct result {
    int status;       // exit status, or 128 + signal
    std::string out;  // every byte written to standard output
    std::string err;  // and to standard error
};

// The arguments of a run.
using args = std::vector<std::string>;

class inst {
public:
    inst();
    ~inst();
    inst(const inst&) = delete;
    inst& operator=(const inst&) = delete;

    std::string path(const std::string& name) const;
    void put(const std::string& name, const std::string& bytes) const;
    // What stands under the name: a file's bytes, else "<none>", "<dir>",
    // or "<other>" (a FIFO, which reading would hang on, or a device).
    std::string get(const std::string& name) const;
    bool has(const std::string& name) const;
    void mkdir(const std::string& name) const;
    void symlink(const std::string& name, const std::string& target) const;
    // Names in the directory, sorted, joined by spaces.
    std::string names() const;
    // Everything a run could change: each name with its kind, bytes,
    // permission bits, owner and time of last change.
    std::string snapshot() const;
    // The permission bits and owner of a file, as "0640 uid:gid".
    std::string owner(const std::string& name) const;
    void chmod(const std::string& name, unsigned mode) const;

    // Runs prog with the directory as its working directory. Without
    // input, standard input is at its end at once. env: NAME=VALUE; on
    // POSIX KOV_TEST_NOFILE=N sets the descriptors prog may hold instead,
    // and KOV_TEST_FSIZE=N the bytes a file it writes may grow to.
    result run(const char* prog, const std::string& input = "",
               const std::vector<std::string>& env = {}, const args& a = {}) const;
    result run(const char* prog, const args& a, const std::string& input = "") const {
        return run(prog, input, {}, a);
    }

    // The same in two steps, for a test that acts while the program runs.
    struct child {
        intptr_t pid;  // a process id, or on Windows a process handle
        int out;       // where its output goes (POSIX)
        int err;       // and its diagnostics (POSIX)
        std::string outfile, errfile;  // (Windows)
    };
    child spawn(const char* prog, const std::string& input = "",
                const std::vector<std::string>& env = {}, const args& a = {}) const;
    static result wait(child c);
    // Ends the program at once, as SIGKILL does.
    static void kill(const child& c);

    // Calls f in this process with the directory as working directory;
    // returns what it wrote to standard output.
    std::string inside(const std::function<void()>& f) const;

    std::string dir;
};

// The command line that runs prog: under an emulator, through it.
struct cmdline {
    cmdline(const char* prog, const args& a = {});
    std::vector<std::string> words;
    std::vector<char*> argv;  // into words, ending in nullptr
};

// True when the tests run as root, where permission bits stop nothing.
bool root();

// Resizes a file (a sparse file when it grows).
void resize(const std::string& path, uint64_t size);


#ifdef _WIN32
// UTF-8 as the wide calls take it.
std::wstring wide(const std::string& utf8);
#endif

#ifndef _WIN32
// Runs prog in d as user uid with the primary group gid and one more group,
// member, as an operator who is no root runs it, standard input at its end
// (status 127: the program could not be started as that user).
result runas(const inst& d, const char* exe, const args& a, int64_t uid, int64_t gid, int64_t member);
// Runs prog in d in a child process whose standard input is at its end,
// after first() in that child (a status other than 0 ends it so).
result runchild(const inst& d, const char* exe, const args& a, const std::function<int()>& first);
// The standard output of a shell command.
std::string shell(const std::string& cmd);
#endif

// For the few cases that need what only POSIX systems have (/dev/full, a
// pseudo-terminal, /proc, mounting a tmpfs): skipped elsewhere, saying why.
#ifdef _WIN32
#define POSIX_ONLY(why) GTEST_SKIP() << "not on Windows: " << why
#else
#define POSIX_ONLY(why) (void)0
#endif

extern const char* const kovlift;
extern const char* const kovhop;
extern const char* const kovlift_faults;
extern const char* const kovhop_faults;
// A program for a third old version, whose row only the tests define.
extern const char* const kovsix;
