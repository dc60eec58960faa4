// Buffered files over the system's positioned reads and writes.
//
// The converters move to a record's place before every read and write. With
// one buffer per file those moves and small transfers stay in memory while
// the records run in sequence, and every byte still lands at the position
// it was written to.
#include <cstring>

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
    err bad;         // a write failed; every later check reports it
    unsigned char buf[cap];
};

static file* make(os::handle h, bool writing) {
    file* f = new file;
    f->h = h;
    f->pos = f->base = 0;
    f->len = 0;
    f->writing = writing;
    f->bad = 0;
    return f;
}

err openr(const char* name, file** f) {
    os::handle h;
    if (err e = os::get().openr(name, &h)) return e;
    *f = make(h, false);
    return 0;
}

err create(const char* name, file** f) {
    // Never write through what stands under the name: a link there could
    // lead anywhere, a second name of another file would change that file.
    err e = os::get().unlink(name);
    if (e && why(e) != cause::missing) return e;
    os::handle h;
    if ((e = os::get().create(name, &h))) return e;
    *f = make(h, true);
    return 0;
}

static err flush(file* f) {
    if (f->bad) return f->bad;
    if (f->writing && f->len > 0) {
        if (err e = os::get().pwrite(f->h, f->buf, f->len, f->base)) return f->bad = e;
    }
    f->len = 0;
    return 0;
}

err seek(file* f, uint32_t pos) {
    f->pos = pos;
    return f->bad;
}

err read(file* f, void* buf, size_t n, size_t* got) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    *got = 0;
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
        size_t r;
        if (err e = os::get().pread(f->h, f->buf, cap, f->pos, &r)) {
            f->len = 0;
            return e;
        }
        f->base = f->pos;
        f->len = r;
        if (r == 0) break;
    }
    return 0;
}

err write(file* f, const void* buf, size_t n) {
    if (f->bad) return f->bad;
    if (f->pos != f->base + f->len || f->len + n > cap) {
        if (err e = flush(f)) return e;
        f->base = f->pos;
    }
    if (n > cap) {
        if (err e = os::get().pwrite(f->h, buf, n, f->pos)) return f->bad = e;
        f->pos += n;
        f->base = f->pos;
        return 0;
    }
    memcpy(f->buf + f->len, buf, n);
    f->len += n;
    f->pos += n;
    return 0;
}

err length(file* f, uint64_t* len) {
    if (err e = flush(f)) return e;
    return os::get().size(f->h, len);
}

err lock(file* f) { return os::get().lock(f->h); }
err stat(file* f, info* i) { return os::get().stat(f->h, i); }
err setmeta(file* f, const meta& m) { return os::get().setmeta(f->h, m); }

err sync(file* f) {
    if (err e = flush(f)) return e;
    if (err e = os::get().fsync(f->h)) return f->bad = e;
    return 0;
}

err close(file* f) {
    err e = flush(f);
    err c = os::get().close(f->h);
    delete f;
    return e ? e : c;
}

}  // namespace plat
