// The test layer: stand-ins for the system interface of os.h, each a
// wrapper that forwards what it does not change (LevelDB's EnvWrapper is
// the model). They serve every test that needs the system to misbehave or
// to be somewhere else: the fault builds of the programs, the fuzz targets
// and the tests that call the stages in-process.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os.h"

namespace seam {

// Forwards every call to another; a test derives from it and overrides
// the calls it wants to change.
class wrap : public os::sys {
public:
    explicit wrap(os::sys& to) : t(to) {}
    os::err openr(const char* n, os::handle* h) override { return t.openr(n, h); }
    os::err create(const char* n, os::handle* h) override { return t.create(n, h); }
    os::err pread(os::handle h, void* b, size_t n, uint64_t o, size_t* g) override { return t.pread(h, b, n, o, g); }
    os::err pwrite(os::handle h, const void* b, size_t n, uint64_t o) override { return t.pwrite(h, b, n, o); }
    os::err size(os::handle h, uint64_t* l) override { return t.size(h, l); }
    os::err fsync(os::handle h) override { return t.fsync(h); }
    os::err close(os::handle h) override { return t.close(h); }
    os::err lock(os::handle h) override { return t.lock(h); }
    os::err stat(os::handle h, os::info* i) override { return t.stat(h, i); }
    os::err setmeta(os::handle h, const os::meta& m) override { return t.setmeta(h, m); }
    os::err look(const char* n, bool f, os::info* i) override { return t.look(n, f, i); }
    os::err writable(const char* n) override { return t.writable(n); }
    os::err unlink(const char* n) override { return t.unlink(n); }
    os::err rename(const char* a, const char* b, bool r) override { return t.rename(a, b, r); }
    os::err link(const char* a, const char* b) override { return t.link(a, b); }
    os::err syncdir() override { return t.syncdir(); }
    os::err chdir(const char* d) override { return t.chdir(d); }
    os::err space(uint64_t* a) override { return t.space(a); }
    void out(const char* s, size_t n) override { t.out(s, n); }
    void errout(const char* s, size_t n) override { t.errout(s, n); }
    int key(const char* again) override { return t.key(again); }
    bool ownconsole() override { return t.ownconsole(); }
    void start() override { t.start(); }
    void hold() override { t.hold(); }
    void release() override { t.release(); }
    void today(int* y, int* m, int* d) override { t.today(y, m, d); }
    os::cause why(os::err e) override { return t.why(e); }
    void text(os::err e, char* b, size_t n) override { t.text(e, b, n); }

protected:
    os::sys& t;
};


// Counts every call that touches the file system and, as asked, fails the
// Nth with a given error or kills the process at it; can fix the date.
class faults : public wrap {
public:
    explicit faults(os::sys& to) : wrap(to) {}

    long at = -1;         // the call to act on, from 1
    os::err error = 0;    // fail it with this error
    bool kill = false;    // or end the process there, as SIGKILL does
    int signal = 0;       // or raise this signal there, and go on with the call
    int year = 0, month = 0, day = 0;  // a fixed date, when year > 0
    std::vector<std::string> calls;    // the name of each call made

    os::err openr(const char* n, os::handle* h) override;
    os::err create(const char* n, os::handle* h) override;
    os::err pread(os::handle h, void* b, size_t n, uint64_t o, size_t* g) override;
    os::err pwrite(os::handle h, const void* b, size_t n, uint64_t o) override;
    os::err size(os::handle h, uint64_t* l) override;
    os::err fsync(os::handle h) override;
    os::err close(os::handle h) override;
    os::err lock(os::handle h) override;
    os::err stat(os::handle h, os::info* i) override;
    os::err setmeta(os::handle h, const os::meta& m) override;
    os::err look(const char* n, bool f, os::info* i) override;
    os::err writable(const char* n) override;
    os::err unlink(const char* n) override;
    os::err rename(const char* a, const char* b, bool r) override;
    os::err link(const char* a, const char* b) override;
    os::err syncdir() override;
    os::err chdir(const char* d) override;
    os::err space(uint64_t* a) override;
    void today(int* y, int* m, int* d) override;

private:
    // Counts the call; true when it is the one to fail (error is the code).
    bool hit(const char* name);
};

// The error a test names ("eio", "enospc", "einval", "eperm", "exdev"), as
// this system's code; 0 for an unknown name.
os::err code(const std::string& name);

// Sets a faults layer in place from the environment, for the fault builds:
//   KOV_FAULT=N:E    call N (from 1) fails with error E (a name for code(),
//                    or "kill": the process ends there at once, or
//                    "sigterm", "sighup": that signal is raised there)
//   KOV_FAULT_LOG=F  at exit, the name of every call made, one a line
//   KOV_DATE=Y-M-D   the date the program sees
void fromenv();

// A whole file system in memory, and the console with it: no disk, every
// run from nothing. For the fuzz targets.
class memfs : public wrap {
public:
    memfs() : wrap(os::native()) {}
    std::map<std::string, std::shared_ptr<std::string>> files;
    std::string console, errors;
    int answer = 'y';  // the key

    os::err openr(const char* n, os::handle* h) override;
    os::err create(const char* n, os::handle* h) override;
    os::err pread(os::handle h, void* b, size_t n, uint64_t o, size_t* g) override;
    os::err pwrite(os::handle h, const void* b, size_t n, uint64_t o) override;
    os::err size(os::handle h, uint64_t* l) override;
    os::err fsync(os::handle) override { return 0; }
    os::err close(os::handle) override { return 0; }
    os::err lock(os::handle) override { return 0; }
    os::err stat(os::handle h, os::info* i) override;
    os::err setmeta(os::handle, const os::meta&) override { return 0; }
    os::err look(const char* n, bool f, os::info* i) override;
    os::err writable(const char*) override { return 0; }
    os::err unlink(const char* n) override;
    os::err rename(const char* a, const char* b, bool r) override;
    os::err link(const char* a, const char* b) override;
    os::err syncdir() override { return 0; }
    os::err chdir(const char*) override { return 0; }
    os::err space(uint64_t* a) override {
        *a = uint64_t(1) << 40;
        return 0;
    }
    void out(const char* s, size_t n) override { console.append(s, n); }
    void errout(const char* s, size_t n) override { errors.append(s, n); }
    int key(const char*) override { return answer; }
    bool ownconsole() override { return false; }
    void start() override {}
    void hold() override {}
    void release() override {}
    void today(int* y, int* m, int* d) override { *y = 2026, *m = 12, *d = 22; }

    // A file's bytes, or "<none>".
    std::string get(const std::string& name) const;
    void put(const std::string& name, const std::string& bytes);

private:
    std::vector<std::shared_ptr<std::string>> handles;
    std::string* at(os::handle h) { return handles[(size_t)h].get(); }
};

}  // namespace seam
