#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "seam.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>

#include "ctrl.h"
#endif

namespace seam {

using os::call;

namespace {

#ifdef _WIN32
// A console control event as the console delivers one: on a thread of its
// own, to the handlers of the process; when none handles it, or when it
// is the console's end, the system ends the process. A test cannot have
// the console send a Ctrl-Break or a close (under wine it sends no
// Ctrl-Break, and there is no window to close); sendctrlc below has it
// send a Ctrl-C where there is a console.
void deliver(long type) {
    std::thread t([type] {
        bool handled = os::consolectrl((unsigned long)type) != 0;
        bool ending = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
        if (!handled || ending) ExitProcess(STATUS_CONTROL_C_EXIT);
    });
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        // Answered at once: the call goes on only after the answer.
        t.join();
        return;
    }
    // The console's end waits in the handler, which the call goes on
    // beside once the thread is surely there.
    t.detach();
    Sleep(250);
}
#endif

}  // namespace

os::err wrap::create(const char* n, os::handle* h) {
    if (os::err e = on(call::create)) return e;
    return t.create(n, h);
}
os::err wrap::write(os::handle h, const void* b, size_t n, uint64_t o) {
    if (os::err e = on(call::write)) return e;
    return t.write(h, b, n, o);
}
os::err wrap::reserve(os::handle h, uint64_t n) {
    if (os::err e = on(call::reserve)) return e;
    return t.reserve(h, n);
}
os::err wrap::trim(os::handle h) {
    if (os::err e = on(call::trim)) return e;
    return t.trim(h);
}
os::err wrap::sync(os::handle h) {
    if (os::err e = on(call::sync)) return e;
    return t.sync(h);
}
os::err wrap::chown(os::handle h, int64_t uid, int64_t gid) {
    if (os::err e = on(call::chown)) return e;
    return t.chown(h, uid, gid);
}
os::err wrap::chmod(os::handle h, uint32_t mode) {
    if (os::err e = on(call::chmod)) return e;
    return t.chmod(h, mode);
}
os::err wrap::copyextra(os::handle from, os::handle to, unsigned* lost) {
    if (os::err e = on(call::copyextra)) return e;
    return t.copyextra(from, to, lost);
}
os::err wrap::setacl(os::handle h, const os::acl& a) {
    if (os::err e = on(call::setacl)) return e;
    return t.setacl(h, a);
}
os::err wrap::remove(const char* n) {
    if (os::err e = on(call::remove)) return e;
    return t.remove(n);
}
os::err wrap::rename(const char* a, const char* b) {
    if (os::err e = on(call::rename)) return e;
    return t.rename(a, b);
}
os::err wrap::replace(const char* a, const char* b) {
    if (os::err e = on(call::replace)) return e;
    return t.replace(a, b);
}
os::err wrap::link(const char* a, const char* b) {
    if (os::err e = on(call::link)) return e;
    return t.link(a, b);
}
os::err wrap::syncdir() {
    if (os::err e = on(call::syncdir)) return e;
    return t.syncdir();
}

os::err faults::create(const char* n, os::handle* h) {
    os::err e = wrap::create(n, h);
    if (!e) writing.insert(*h);
    return e;
}
os::err faults::close(os::handle h) {
    closing = writing.erase(h) > 0;
    os::err e = wrap::close(h);
    closing = false;
    return e;
}

os::err faults::on(call c) {
    calls.push_back(c);
    closeswritten.push_back(c == call::close && closing);
    if ((long)calls.size() != at) return 0;
    if (signal) {
        std::raise(signal);
        return 0;  // the call itself goes through
    }
#ifdef _WIN32
    if (ctrl >= 0) {
        deliver(ctrl);
        return 0;
    }
    if (sendctrlc) {
        // To every process on the console, which answers on a thread of
        // its own: the call goes on once it surely has.
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        Sleep(250);
        return 0;
    }
#endif
    if (kill) {
        std::fflush(nullptr);
#ifdef SIGKILL
        std::raise(SIGKILL);
#endif
        std::_Exit(128 + 9);  // as abrupt: no flush, no exit handlers
    }
    return error;
}

void faults::today(int* y, int* m, int* d) {
    if (year > 0) {
        *y = year, *m = month, *d = day;
        return;
    }
    t.today(y, m, d);
}

os::err code(const std::string& name) {
    // Windows speaks its own codes: the ones its layer reads the same way.
#ifdef _WIN32
#define KOV_CODE(posix, windows) windows
#else
#define KOV_CODE(posix, windows) posix
#endif
    struct named {
        const char* name;
        os::err code;
    };
    static const named codes[] = {
        {"eio", KOV_CODE(EIO, ERROR_IO_DEVICE)},
        {"enospc", KOV_CODE(ENOSPC, ERROR_DISK_FULL)},
        {"einval", KOV_CODE(EINVAL, ERROR_INVALID_PARAMETER)},
        {"eperm", KOV_CODE(EPERM, ERROR_PRIVILEGE_NOT_HELD)},
        {"exdev", KOV_CODE(EXDEV, ERROR_NOT_SAME_DEVICE)},
        {"eacces", KOV_CODE(EACCES, ERROR_ACCESS_DENIED)},
        {"enoent", KOV_CODE(ENOENT, ERROR_FILE_NOT_FOUND)},
        {"erofs", KOV_CODE(EROFS, ERROR_WRITE_PROTECT)},
        {"enotsup", KOV_CODE(ENOTSUP, ERROR_NOT_SUPPORTED)},
        {"emfile", KOV_CODE(EMFILE, ERROR_TOO_MANY_OPEN_FILES)},
        {"efbig", KOV_CODE(EFBIG, ERROR_FILE_TOO_LARGE)},
    };
#undef KOV_CODE
    for (const named& c : codes)
        if (name == c.name) return c.code;
    return 0;
}

// A close of a file the run wrote is logged as "close written".
const char* const writtenmark = " written";

std::vector<call> readlog(const std::string& path, std::vector<bool>* written) {
    std::ifstream in(path);
    std::vector<call> calls;
    if (written) written->clear();
    for (std::string l; std::getline(in, l);) {
        size_t mark = l.find(writtenmark);
        bool w = mark != std::string::npos;
        if (w) l.erase(mark);
        int c = 0;
        while (c < os::ncalls && l != os::callname((call)c)) c++;
        if (c == os::ncalls) throw std::runtime_error("the fault log names no call: " + l);
        calls.push_back((call)c);
        if (written) written->push_back(w);
    }
    return calls;
}

namespace {

faults* installed = nullptr;

void writelog() {
    const char* log = std::getenv("KOV_FAULT_LOG");
    if (!log || !installed) return;
    if (FILE* f = std::fopen(log, "w")) {
        for (size_t i = 0; i < installed->calls.size(); i++)
            std::fprintf(f, "%s%s\n", os::callname(installed->calls[i]),
                         installed->closeswritten[i] ? writtenmark : "");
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
        else if (how == "sigint")
            f.signal = SIGINT;
#ifdef _WIN32
        else if (how == "ctrlc")
            f.ctrl = CTRL_C_EVENT;
        else if (how == "ctrlbreak")
            f.ctrl = CTRL_BREAK_EVENT;
        else if (how == "ctrlclose")
            f.ctrl = CTRL_CLOSE_EVENT;
        else if (how == "sendctrlc")
            f.sendctrlc = true;
#endif
#ifdef SIGHUP
        else if (how == "sighup")
            f.signal = SIGHUP;
#endif
        else if (!(f.error = code(how)))
            throw std::runtime_error("KOV_FAULT names no error: " + how);
    }
    if (const char* d = std::getenv("KOV_DATE")) std::sscanf(d, "%d-%d-%d", &f.year, &f.month, &f.day);
    std::atexit(writelog);
    os::set(&f);
}

}  // namespace seam
