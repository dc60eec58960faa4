// Names in the current directory, the few calls on the process, and the
// layer's own error.
#include <cstdio>

#include "platform.h"

namespace plat {

cause why(err e) {
    if (e <= fullbase) return cause::nospace;
    return e < 0 ? cause::other : os::get().why(e);
}

void words(err e, char* buf, size_t n) {
    switch (e) {
    case notregular: snprintf(buf, n, "Not a regular file"); return;
    case dangling: snprintf(buf, n, "A symbolic link that leads nowhere"); return;
    case moved: snprintf(buf, n, "Replaced by another file while it was opened"); return;
    default:
        if (e <= fullbase) {
            char said[200];
            os::get().words(fullsaid(e), said, sizeof said);
            snprintf(buf, n, "no room left on the disk (the file system said: %s)", said);
            return;
        }
        os::get().words(e, buf, n);
    }
}

err code(cause c) { return os::get().code(c); }

bool exists(const char* name) {
    info i;
    err why;
    return lookat(name, false, &i, &why) != seen::absent;
}

err look(const char* name, bool follow, info* i) { return os::get().look(name, follow, i); }

seen lookat(const char* name, bool follow, info* i, err* why) {
    *why = look(name, follow, i);
    if (*why) return seen::untold;
    return i->k == kind::none ? seen::absent : seen::there;
}
err writable(const char* name) { return os::get().writable(name); }
err remove(const char* name) { return os::get().remove(name); }
err replace(const char* from, const char* to) { return os::get().replace(from, to); }
// A file system that cannot sync a directory makes its names as durable
// as it makes them: no failure.
err syncdir() {
    err e = os::get().syncdir();
    return e && why(e) == cause::unsupported ? 0 : e;
}
err fs(fsinfo* f) { return os::get().fs(f); }
err list(std::vector<std::string>* names) { return os::get().list(names); }

err rename(const char* from, const char* to) {
    os::sys& s = os::get();
    err e = s.rename(from, to);
    if (!e || why(e) != cause::unsupported) return e;
    // The file system cannot refuse an existing name in the rename itself.
    // A new link refuses one too; the old name then goes.
    e = s.link(from, to);
    if (!e) {
        if (err u = s.remove(from)) {
            s.remove(to);  // the old name still holds the file
            return u;
        }
        return 0;
    }
    if (why(e) != cause::unsupported) return e;
    // No links either (a network share, say): check that the name is free,
    // then rename. Another process could take the name in between; another
    // run of ours cannot, as every run holds the lock on USERS.KOV.
    info i;
    if ((e = s.look(to, false, &i))) return e;
    if (i.k != kind::none) return code(cause::exists);
    return s.replace(from, to);
}

void start() { os::get().start(); }
void hold() { os::get().hold(); }
void release() { os::get().release(); }
err chdir(const char* dir) { return os::get().chdir(dir); }
void today(int* year, int* month, int* day) { os::get().today(year, month, day); }
stamp now() {
    stamp s;
    os::get().clock(&s);
    return s;
}
std::string cwd() { return os::get().cwd(); }
bool privileged() { return os::get().privileged(); }

}  // namespace plat
