// The test layer: other systems in the place of os.h's, for the tests that
// need the system to misbehave or to be somewhere else. wrap forwards every
// call to a real system (LevelDB's EnvWrapper is the model) and faults
// counts, fails and kills through it; memfs is a whole file system in
// memory, with a record of what a power cut would keep.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "os.h"

namespace seam {

// Puts a system in place for a scope (os.h's guard, under the name the
// tests read best).
using use = os::scope;

// Forwards every call to another system, each file system call through
// on() (os::wrapper), the one place a test layer derived from it
// intercepts: a non-zero result fails the call with that error. The
// platform's wrapper forwards what changes nothing on the disk; this
// forwards the rest too.
class wrap : public os::wrapper {
public:
    explicit wrap(os::sys& to) : wrapper(to) {}

    os::err create(const char* n, os::handle* h) override;
    os::err write(os::handle h, const void* b, size_t n, uint64_t o) override;
    os::err reserve(os::handle h, uint64_t n) override;
    os::err trim(os::handle h) override;
    os::err sync(os::handle h) override;
    os::err chown(os::handle h, int64_t uid, int64_t gid) override;
    os::err chmod(os::handle h, uint32_t mode) override;
    os::err copyextra(os::handle from, os::handle to, unsigned* lost) override;
    os::err setacl(os::handle h, const os::acl& a) override;
    os::err remove(const char* n) override;
    os::err rename(const char* a, const char* b) override;
    os::err replace(const char* a, const char* b) override;
    os::err link(const char* a, const char* b) override;
    os::err syncdir() override;
};

// Counts every file system call and, as asked, fails the Nth with a given
// error, kills the process at it or raises a signal there; can fix the
// date.
class faults : public wrap {
public:
    explicit faults(os::sys& to) : wrap(to) {}

    long at = -1;         // the call to act on, from 1
    os::err error = 0;    // fail it with this error
    bool kill = false;    // or end the process there, as SIGKILL does
    int signal = 0;       // or raise this signal there, and go on with the call
    long ctrl = -1;       // or deliver this console control event there (Windows), and go on
    bool sendctrlc = false;  // or have the console send a Ctrl-C there (Windows), and go on
    int year = 0, month = 0, day = 0;  // a fixed date, when year > 0
    std::vector<os::call> calls;       // each call made, in order
    // Beside each call: whether it closes a file this run made, whose
    // failed close may be a failed write.
    std::vector<bool> closeswritten;

    void today(int* y, int* m, int* d) override;
    os::err create(const char* n, os::handle* h) override;
    os::err close(os::handle h) override;

protected:
    os::err on(os::call c) override;

private:
    std::set<os::handle> writing;  // the handles of files the run made
    bool closing = false;          // the close under way is of one of them
};

// The error a test names ("eio", "enospc", "einval", "eperm", "exdev",
// "eacces", "enoent"), as this system's code; 0 for an unknown name.
os::err code(const std::string& name);

// Sets a faults layer in place from the environment, for the fault builds:
//   KOV_FAULT=N:E    call N (from 1) fails with error E (a name for code(),
//                    or "kill": the process ends there at once, or
//                    "sigint", "sigterm", "sighup": that signal is raised there, or on
//                    Windows "ctrlc", "ctrlbreak", "ctrlclose": that event is
//                    delivered there as the console delivers one, or
//                    "sendctrlc": the console, where there is one, sends a
//                    Ctrl-C there)
//   KOV_FAULT_LOG=F  at exit, the name of every call made, one a line
//   KOV_DATE=Y-M-D   the date the program sees
void fromenv();

// The calls a fault build logged to the file F of KOV_FAULT_LOG=F, in
// order, and where written is given, beside each whether it closes a file
// the run wrote. A name the log holds that is no call fails the test that
// reads it.
std::vector<os::call> readlog(const std::string& path, std::vector<bool>* written = nullptr);

// A whole file system in memory, one directory, and the console with it:
// no disk, every run from nothing. It keeps a record of every change, and
// of which of them are durable: a file's bytes once it was synced, a name
// made, removed or renamed once the directory was synced after it. A cut
// of the power keeps what was durable and any first part of the rest.
class memfs : public os::sys {
public:
    memfs();
    ~memfs() override;

    std::string console, errors;  // what was written to each
    std::string ending;           // what an ending signal would say now (lastwords)
    int answer = 'y';                     // the key
    bool privilege = false;               // the process is root
    uint64_t capacity = uint64_t(1) << 40;  // bytes the disk holds, in blocks of
    uint64_t block = 4096;                  // this many bytes
    int year = 2026, month = 12, day = 22;

    // A file's bytes, or "<none>".
    std::string get(const std::string& name) const;
    bool has(const std::string& name) const;
    // A file that is there, durable, with these bytes.
    void put(const std::string& name, const std::string& bytes);
    // The names, sorted, joined by spaces.
    std::string names() const;
    // Makes name a directory (a name that no file call can take).
    void mkdir(const std::string& name);

    // Every file system call made so far, and after the call of number
    // `after` (from 1) the power goes: that call is done, and every later
    // one fails with EIO and changes nothing. 0: never.
    long calls = 0;
    long cutafter = 0;
    bool dead() const { return cutafter > 0 && calls > cutafter; }
    // The changes that were not durable when the power went (or now).
    size_t pending() const;
    // What a power cut leaves: the durable state, and of the changes that
    // were not durable the first keep, in the order they were made; but the
    // one of number drop (from 0), lost while later ones stay, as a disk
    // that writes its sectors in its own order may. A change that cannot
    // stand without the lost one (a rename of a name never made) is lost
    // with it.
    static constexpr size_t none = ~size_t(0);
    std::unique_ptr<memfs> aftercut(size_t keep, size_t drop = none) const;

    os::err openr(const char* n, bool f, os::handle* h, os::info* i) override;
    os::err create(const char* n, os::handle* h) override;
    os::err read(os::handle h, void* b, size_t n, uint64_t o, size_t* g) override;
    os::err write(os::handle h, const void* b, size_t n, uint64_t o) override;
    os::err reserve(os::handle h, uint64_t n) override;
    os::err trim(os::handle h) override;
    os::err size(os::handle h, uint64_t* l) override;
    os::err sync(os::handle h) override;
    os::err close(os::handle h) override;
    os::err lock(os::handle h) override;
    os::err stat(os::handle h, os::info* i) override;
    os::err whose(os::handle h, os::holder* o) override;
    os::err chown(os::handle h, int64_t uid, int64_t gid) override;
    os::err chmod(os::handle h, uint32_t mode) override;
    os::err copyextra(os::handle from, os::handle to, unsigned* lost) override;
    os::err getacl(const char* n, os::acl* a) override;
    os::err setacl(os::handle h, const os::acl& a) override;
    os::err look(const char* n, bool f, os::info* i) override;
    os::err list(std::vector<std::string>* names) override;
    os::err writable(const char* n) override;
    os::err remove(const char* n) override;
    os::err rename(const char* a, const char* b) override;
    os::err replace(const char* a, const char* b) override;
    os::err link(const char* a, const char* b) override;
    os::err syncdir() override;
    os::err chdir(const char* d) override;
    os::err fs(os::fsinfo* f) override;
    os::err out(const char* s, size_t n) override {
        console.append(s, n);
        return 0;
    }
    os::err errout(const char* s, size_t n) override {
        errors.append(s, n);
        return 0;
    }
    void toterm(const char*, size_t) override {}
    int key(const char*) override { return answer; }
    bool ownconsole() override { return false; }
    os::charset shows() override { return os::charset::escaped; }
    void start() override {}
    void hold() override {}
    void release() override {}
    // What an ending signal would say now.
    void lastwords(const char* s, size_t n) override { ending.assign(s, n); }
    void today(int* y, int* m, int* d) override { *y = year, *m = month, *d = day; }
    void clock(os::stamp* s) override { *s = os::stamp{year, month, day, 4, 20, 0}; }
    std::string cwd() override { return "/memfs"; }
    bool privileged() override { return privilege; }
    void mayown(int64_t, int64_t, bool* owner, bool* group) override { *owner = *group = privilege; }
    std::string account(int64_t id, bool) override { return std::to_string(id); }
    bool groups(int64_t, std::vector<int64_t>*) override { return false; }
    bool members(int64_t, std::vector<std::string>* names) override {
        names->clear();
        return false;
    }
    void self(int64_t* uid, int64_t* gid) override { *uid = *gid = privilege ? 0 : 1000; }
    bool mountof(std::string*, std::string*) override { return false; }
    os::cause why(os::err e) override;
    void words(os::err e, char* b, size_t n) override;
    os::err code(os::cause c) override;

private:
    struct node;
    struct change;
    struct state;
    // Counts the call; false once the power is gone.
    bool alive();
    void describe(const node& n, os::info* i) const;
    os::err apply(const change& c);
    bool possible(const change& c) const;
    uint64_t used() const;
    std::unique_ptr<state> now;
    std::vector<change> history;      // every change since the start
    std::vector<std::shared_ptr<node>> handles;
};

}  // namespace seam
