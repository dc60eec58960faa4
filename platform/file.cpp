// Buffered files over the system's positioned reads and writes.
//
// The converters move to a record's place before every read and write. With
// one buffer per file those moves and small transfers stay in memory while
// the records run in sequence, and every byte still lands at the position
// it was written to.
#include <cstdio>
#include <cstdarg>
#include <cstring>

#include "fault.h"
#include "os.h"
#include "platform.h"

namespace plat {

namespace {
constexpr size_t cap = 64 * 1024;
}

struct file {
    os::handle h;
    uint64_t pos;    // the position the caller sees
    uint64_t base;   // file offset of buf[0]
    size_t len;      // bytes in buf: data read ahead, or writes pending
    bool writing;
    bool bad;        // a write failed; every later check reports it
    unsigned char buf[cap];
};

static file* make(os::handle h, bool writing) {
    if (h == os::none) return nullptr;
    file* f = new file;
    f->h = h;
    f->pos = f->base = 0;
    f->len = 0;
    f->writing = writing;
    f->bad = false;
    return f;
}

file* openr(const char* name) {
    if (fault::hit()) return nullptr;
    return make(os::openr(name), false);
}

file* openw(const char* name) {
    if (fault::hit()) return nullptr;
    return make(os::openw(name), true);
}

static bool flush(file* f) {
    if (f->bad) return false;
    if (f->writing && f->len > 0) {
        long long n = os::pwrite(f->h, f->buf, f->len, f->base);
        if (n != (long long)f->len) {
            f->bad = true;
            return false;
        }
    }
    f->len = 0;
    return true;
}

bool seek(file* f, uint32_t pos) {
    if (fault::hit()) return false;
    f->pos = pos;
    return !f->bad;
}

bool read(file* f, void* buf, size_t n, size_t* got) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    *got = 0;
    if (fault::hit()) return false;
    while (*got < n) {
        if (f->pos >= f->base && f->pos < f->base + f->len) {
            size_t at = (size_t)(f->pos - f->base);
            size_t take = f->len - at;
            if (take > n - *got) take = n - *got;
            memcpy(p + *got, f->buf + at, take);
            *got += take;
            f->pos += take;
            continue;
        }
        long long r = os::pread(f->h, f->buf, cap, f->pos);
        if (r < 0) {
            f->len = 0;
            return false;
        }
        f->base = f->pos;
        f->len = (size_t)r;
        if (r == 0) break;
    }
    return true;
}

bool write(file* f, const void* buf, size_t n) {
    if (fault::hit()) f->bad = true;
    if (f->bad) return false;
    if (f->pos != f->base + f->len || f->len + n > cap) {
        if (!flush(f)) return false;
        f->base = f->pos;
    }
    if (n > cap) {
        long long w = os::pwrite(f->h, buf, n, f->pos);
        if (w != (long long)n) {
            f->bad = true;
            return false;
        }
        f->pos += n;
        f->base = f->pos;
        return true;
    }
    memcpy(f->buf + f->len, buf, n);
    f->len += n;
    f->pos += n;
    return true;
}

bool length(file* f, uint64_t* len) {
    if (fault::hit() || !flush(f)) return false;
    return os::size(f->h, len);
}

bool same(file* f, const char* name) {
    if (fault::hit()) return true;  // the cautious answer
    return os::same(f->h, name);
}

bool sync(file* f) {
    if (fault::hit()) f->bad = true;
    if (!flush(f)) return false;
    if (!os::fsync(f->h)) {
        f->bad = true;
        return false;
    }
    return true;
}

bool close(file* f) {
    if (fault::hit()) f->bad = true;
    bool ok = flush(f);
    if (!os::close(f->h)) ok = false;
    delete f;
    return ok;
}

void say(const char* s) { os::out(s, strlen(s)); }
void sayn(const char* s, size_t n) { os::out(s, n); }

void sayf(const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n >= sizeof line) n = sizeof line - 1;
    os::out(line, (size_t)n);
}

}  // namespace plat
