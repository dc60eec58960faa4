// Names in the current directory, and the few calls on the process.
#include "platform.h"

namespace plat {

cause why(err e) { return os::get().why(e); }

// A name that cannot be looked at counts as there: the question is asked
// rather than a file replaced unasked.
bool exists(const char* name) {
    info i;
    return look(name, false, &i) != 0 || i.k != kind::none;
}

err look(const char* name, bool follow, info* i) { return os::get().look(name, follow, i); }
err writable(const char* name) { return os::get().writable(name); }
err remove(const char* name) { return os::get().unlink(name); }
err replace(const char* from, const char* to) { return os::get().rename(from, to, true); }
err syncdir() { return os::get().syncdir(); }
err space(uint64_t* avail) { return os::get().space(avail); }

err rename(const char* from, const char* to) {
    os::sys& s = os::get();
    err e = s.rename(from, to, false);
    if (!e || why(e) != cause::unsupported) return e;
    // The file system cannot refuse an existing name in the rename itself.
    // A new link refuses one too; the old name then goes.
    e = s.link(from, to);
    if (!e) {
        if (err u = s.unlink(from)) {
            s.unlink(to);  // the old name still holds the file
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
    if (i.k != kind::none) return os::taken;
    return s.rename(from, to, true);
}

void start() { os::get().start(); }
void hold() { os::get().hold(); }
void release() { os::get().release(); }
err chdir(const char* dir) { return os::get().chdir(dir); }
void today(int* year, int* month, int* day) { os::get().today(year, month, day); }

}  // namespace plat
