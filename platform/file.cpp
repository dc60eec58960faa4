// Buffered files over the system's positioned reads and writes.
//
// The converters move to a record's place before every read and write. With
// one buffer per file those moves and small transfers stay in memory while
// the records run in sequence, and every byte still lands at the position
// it was written to.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform.h"

namespace plat {

namespace {
constexpr size_t cap = 64 * 1024;
}

struct file::buffer {
    os::handle h = 0;
    uint64_t pos = 0;    // the position the caller sees
    uint64_t base = 0;   // file offset of buf[0]
    size_t len = 0;      // bytes in buf: data read ahead, or writes pending
    bool writing = false;
    err bad = 0;         // a write failed; every later check reports it
    unsigned char buf[cap];
};

// A file that goes without close() is abandoned: what was not written out
// yet is dropped, not written behind the caller's back.
file::~file() { abandon(); }

void file::abandon() {
    if (!b) return;
    b->len = 0;
    close();
}

namespace {

// Two looks at one file: the same, where the system says who it is.
bool same(const info& a, const info& b) {
    bool known = a.dev || a.ino || b.dev || b.ino;
    return a.k == b.k && (!known || (a.dev == b.dev && a.ino == b.ino));
}

}  // namespace

err file::openr(const char* name) {
    if (b) close();
    // What stands under the name, and what it leads to, before anything is
    // opened: a FIFO or a device is never opened, a link to nothing is no
    // missing file, and what is opened must be what was seen.
    info here, there;
    if (err e = look(name, false, &here)) return e;
    bool link = here.k == kind::link;
    there = here;
    if (link)
        if (err e = look(name, true, &there)) return e;
    if (here.k == kind::none) return code(cause::missing);
    if (there.k == kind::none) return dangling;
    if (there.k == kind::dir) return code(cause::isdir);
    if (there.k != kind::file) return notregular;
    os::handle h;
    info i;
    if (err e = os::get().openr(name, link, &h, &i)) return e;
    if (!same(i, there)) {
        os::get().close(h);
        return i.k == kind::file ? moved : notregular;
    }
    b = new buffer;
    b->h = h;
    return 0;
}

err file::anew(const char* name) {
    if (b) close();
    // Never write through what stands under the name: a link there could
    // lead anywhere, a second name of another file would change that file.
    err e = os::get().remove(name);
    if (e && why(e) != cause::missing) return e;
    os::handle h;
    if (err e = os::get().create(name, &h)) return e;
    b = new buffer;
    b->h = h;
    b->writing = true;
    return 0;
}

// A write refused as a matter of rights where the disk has not one
// cluster left is a full disk: some drivers say so (FUSE's FAT says EPERM).
// The file system does not tell its clusters here; a FAT's are 64 KiB at
// the most.
static err named(err e) {
    cause c = why(e);
    if (c != cause::unsupported && c != cause::denied) return e;
    fsinfo f;
    if (os::get().fs(&f) || !f.counted) return e;
    return f.free * f.block < std::max<uint64_t>(f.block, 64 * 1024) ? full(e) : e;
}

err file::flush() {
    if (b->bad) return b->bad;
    if (b->writing && b->len > 0) {
        if (err e = os::get().write(b->h, b->buf, b->len, b->base)) return b->bad = named(e);
    }
    b->len = 0;
    return 0;
}

err file::seek(uint64_t pos) {
    b->pos = pos;
    return b->bad;
}

err file::read(void* buf, size_t n, size_t* got) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    *got = 0;
    while (*got < n) {
        if (b->pos >= b->base && b->pos < b->base + b->len) {
            size_t at = (size_t)(b->pos - b->base);
            size_t take = b->len - at;
            if (take > n - *got) take = n - *got;
            memcpy(p + *got, b->buf + at, take);
            *got += take;
            b->pos += take;
            continue;
        }
        // Only a read that goes on where the last one ended fills the
        // buffer: a sample here and there takes what it asks for, not a
        // buffer's worth of bytes it will never look at.
        size_t want = b->pos == b->base + b->len ? cap : std::min(n - *got, cap);
        size_t r;
        if (err e = os::get().read(b->h, b->buf, want, b->pos, &r)) {
            b->len = 0;
            return e;
        }
        b->base = b->pos;
        b->len = r;
        if (r == 0) break;
    }
    return 0;
}

err file::write(const void* buf, size_t n) {
    if (b->bad) return b->bad;
    if (b->pos != b->base + b->len || b->len + n > cap) {
        if (err e = flush()) return e;
        b->base = b->pos;
    }
    if (n > cap) {
        if (err e = os::get().write(b->h, buf, n, b->pos)) return b->bad = named(e);
        b->pos += n;
        b->base = b->pos;
        return 0;
    }
    memcpy(b->buf + b->len, buf, n);
    b->len += n;
    b->pos += n;
    return 0;
}

err file::size(uint64_t* len) {
    if (err e = flush()) return e;
    return os::get().size(b->h, len);
}

err file::reserve(uint64_t n) {
    err e = os::get().reserve(b->h, n);
    return e && why(e) == cause::unsupported ? 0 : e;
}

err file::trim() {
    if (err e = flush()) return e;
    err e = os::get().trim(b->h);
    return e && why(e) == cause::unsupported ? 0 : e;
}

err file::lock() { return os::get().lock(b->h); }
err file::stat(info* i) { return os::get().stat(b->h, i); }
err file::whose(os::holder* o) { return os::get().whose(b->h, o); }
err file::inherit(const rights& r, file* from, unsigned* lostextra) {
    os::sys& s = os::get();
    const meta& m = r.m;
    // What cannot be held is no failure here: it shows when the file is
    // looked at again.
    auto held = [](err e) { return e && why(e) == cause::unsupported ? 0 : e; };
    // The owner and group first: giving a file away may clear its set-id
    // bits, which chmod then sets again.
    bool othergroup = false;
    if (m.uid >= 0 || m.gid >= 0) {
        err e = s.chown(b->h, m.uid, m.gid);
        // Not root, or a file system without owners: the group on its own,
        // which a member of it may give.
        if (e && why(e) == cause::unsupported && m.gid >= 0) {
            e = s.chown(b->h, -1, m.gid);
            if (e && why(e) == cause::unsupported) {
                info i;
                if (err x = s.stat(b->h, &i)) return x;
                othergroup = i.m.gid != m.gid;
            }
        }
        if ((e = held(e))) return e;
    }
    // Where the file is of another group than the model (the running
    // account's, or the directory's), the model's group rights would be
    // that group's: they are given to none.
    const rights& given = othergroup ? withoutgroup(r) : r;
    if (from && from->open())
        if (err e = s.copyextra(from->b->h, b->h, lostextra)) {
            if (why(e) != cause::unsupported) return e;
            *lostextra |= os::extra_xattr;
        }
    // The list is the model's, not what the directory's default list gave
    // the new file; then the bits, which with a list are its mask.
    if (err e = held(s.setacl(b->h, given.a))) return e;
    return held(s.chmod(b->h, given.m.mode));
}

std::string lost::words() const {
    std::vector<std::string> w;
    if (owner) w.push_back("its owner");
    if (group) w.push_back("its group");
    if (mode) w.push_back("its permission bits");
    if (extra & os::extra_acl) w.push_back("its access control list");
    if (extra & os::extra_xattr) w.push_back("its extended attributes");
    if (extra & os::extra_label) w.push_back("its security label");
    if (extra & os::extra_rights) w.push_back("its access rights");
    std::string s;
    for (size_t i = 0; i < w.size(); i++) s += (i == 0 ? "" : i + 1 == w.size() ? " and " : ", ") + w[i];
    return s;
}

err file::sync() {
    if (err e = flush()) return e;
    if (err e = os::get().sync(b->h)) return b->bad = e;
    return 0;
}

err file::close() {
    if (!b) return 0;
    err e = flush();
    err c = os::get().close(b->h);
    delete b;
    b = nullptr;
    return e ? e : c;
}

err newfile::make(const char* n) {
    if (err e = f.anew(n)) return e;
    name = n;
    return 0;
}

err newfile::rename(const char* to) {
    if (err e = plat::rename(name, to)) return e;
    name = to;
    return 0;
}

err newfile::inherit(const rights& r, file* from, lost* l) {
    *l = lost{};
    if (err e = f.inherit(r, from, &l->extra)) return e;
    // Only what differs is lost: a file system that shows no owners or
    // bits of its own (FAT) shows the model as it shows the new file.
    info now;
    rights got;
    if (err e = f.stat(&now)) return e;
    if (err e = rightsof(name, now, &got)) return e;
    if (r.m.uid >= 0) l->owner = got.m.uid != r.m.uid;
    if (r.m.gid >= 0) l->group = got.m.gid != r.m.gid;
    if (r.m.uid >= 0 || r.m.gid >= 0 || r.m.mode) l->mode = got.m.mode != r.m.mode;
    rights want = r;
    want.m = got.m;
    if (r.a.known && got.a.known && !samerights(want, got)) l->extra |= os::extra_acl;
    return 0;
}

err newfile::replaceover(const char* to) {
    if (err e = plat::replace(name, to)) return e;
    name = nullptr;  // in place: pending() says so, whatever the sync says
    // Without this a power cut could bring the earlier file back after the
    // run said the new one was in its place.
    return plat::syncdir();
}

void newfile::discard() {
    f.abandon();
    if (name) plat::remove(name);
    name = nullptr;
}

}  // namespace plat
