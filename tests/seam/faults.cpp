#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "seam.h"

namespace seam {

bool faults::hit(const char* name) {
    calls.push_back(name);
    if ((long)calls.size() != at) return false;
    if (signal) {
        std::raise(signal);
        return false;  // the call itself goes through
    }
    if (kill) {
        std::fflush(nullptr);
#ifdef SIGKILL
        std::raise(SIGKILL);
#endif
        std::_Exit(128 + 9);  // as abrupt: no flush, no exit handlers
    }
    return true;
}

os::err faults::openr(const char* n, os::handle* h) { return hit("openr") ? error : t.openr(n, h); }
os::err faults::create(const char* n, os::handle* h) { return hit("create") ? error : t.create(n, h); }
os::err faults::pread(os::handle h, void* b, size_t n, uint64_t o, size_t* g) {
    return hit("pread") ? error : t.pread(h, b, n, o, g);
}
os::err faults::pwrite(os::handle h, const void* b, size_t n, uint64_t o) {
    return hit("pwrite") ? error : t.pwrite(h, b, n, o);
}
os::err faults::size(os::handle h, uint64_t* l) { return hit("size") ? error : t.size(h, l); }
os::err faults::fsync(os::handle h) { return hit("fsync") ? error : t.fsync(h); }
os::err faults::close(os::handle h) {
    // A failed close still gives the handle back, as on every system.
    if (hit("close")) {
        t.close(h);
        return error;
    }
    return t.close(h);
}
os::err faults::lock(os::handle h) { return hit("lock") ? error : t.lock(h); }
os::err faults::stat(os::handle h, os::info* i) { return hit("stat") ? error : t.stat(h, i); }
os::err faults::setmeta(os::handle h, const os::meta& m) { return hit("setmeta") ? error : t.setmeta(h, m); }
os::err faults::look(const char* n, bool f, os::info* i) { return hit("look") ? error : t.look(n, f, i); }
os::err faults::writable(const char* n) { return hit("writable") ? error : t.writable(n); }
os::err faults::unlink(const char* n) { return hit("unlink") ? error : t.unlink(n); }
os::err faults::rename(const char* a, const char* b, bool r) {
    return hit(r ? "rename" : "rename_noreplace") ? error : t.rename(a, b, r);
}
os::err faults::link(const char* a, const char* b) { return hit("link") ? error : t.link(a, b); }
os::err faults::syncdir() { return hit("syncdir") ? error : t.syncdir(); }
os::err faults::chdir(const char* d) { return hit("chdir") ? error : t.chdir(d); }
os::err faults::space(uint64_t* a) { return hit("space") ? error : t.space(a); }

void faults::today(int* y, int* m, int* d) {
    if (year > 0) {
        *y = year, *m = month, *d = day;
        return;
    }
    t.today(y, m, d);
}

os::err code(const std::string& name) {
    // Windows speaks its own codes: the ones its layer reads the same way.
    struct named {
        const char* name;
        os::err posix, windows;
    };
    static const named codes[] = {
        {"eio", EIO, 1117},        // ERROR_IO_DEVICE
        {"enospc", ENOSPC, 112},   // ERROR_DISK_FULL
        {"einval", EINVAL, 87},    // ERROR_INVALID_PARAMETER
        {"eperm", EPERM, 1314},    // ERROR_PRIVILEGE_NOT_HELD
        {"exdev", EXDEV, 17},      // ERROR_NOT_SAME_DEVICE
        {"eacces", EACCES, 5},     // ERROR_ACCESS_DENIED
        {"enoent", ENOENT, 2},     // ERROR_FILE_NOT_FOUND
    };
    for (const named& c : codes)
        if (name == c.name) {
#ifdef _WIN32
            return c.windows;
#else
            return c.posix;
#endif
        }
    return 0;
}

namespace {

faults* installed = nullptr;

void writelog() {
    const char* log = std::getenv("KOV_FAULT_LOG");
    if (!log || !installed) return;
    if (FILE* f = std::fopen(log, "w")) {
        for (const std::string& c : installed->calls) std::fprintf(f, "%s\n", c.c_str());
        std::fclose(f);
    }
}

}  // namespace

void fromenv() {
    static faults f(os::native());
    installed = &f;
    if (const char* s = std::getenv("KOV_FAULT")) {
        f.at = std::strtol(s, nullptr, 10);
        const char* colon = std::strchr(s, ':');
        std::string how = colon ? colon + 1 : "eio";
        if (how == "kill")
            f.kill = true;
        else if (how == "sigterm")
            f.signal = SIGTERM;
#ifdef SIGHUP
        else if (how == "sighup")
            f.signal = SIGHUP;
#endif
        else
            f.error = code(how);
    }
    if (const char* d = std::getenv("KOV_DATE")) std::sscanf(d, "%d-%d-%d", &f.year, &f.month, &f.day);
    std::atexit(writelog);
    os::set(&f);
}

}  // namespace seam
