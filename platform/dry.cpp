#include "dry.h"

#include <algorithm>
#include <cstring>

namespace plat {

dry::dry(os::sys& under, uint64_t room) : wrapper(under) {
    if (t.fs(&space)) space.counted = false;
    if (room != UINT64_MAX) space.free = room, space.counted = true;
}

std::vector<dry::deed> dry::deeds() const {
    std::vector<deed> d = done;
    for (const node& n : nodes) d[n.deed].bytes = n.size - n.base;
    return d;
}

dry::entry dry::resolve(const std::string& name) {
    auto e = names.find(name);
    if (e != names.end()) return e->second;
    os::info i;
    if (t.look(name.c_str(), false, &i) == 0 && i.k == os::kind::none) return {};
    return {entry::real, name, -1};
}

// Names are made, removed and renamed in the directory: the question for
// all of them is whether this user may change the directory (a read-only
// file system, no right to it).
os::err dry::ask() const { return t.writable("."); }

os::handle dry::give(slot s) {
    handles.push_back(s);
    opened++;
    return (os::handle)handles.size() - 1;
}

// Every open the run makes holds one more of its descriptors: where it
// would hold more than the system gives it, the open fails as the run's
// would.
os::err dry::another() const { return opened + 1 > space.handles ? t.code(os::cause::handles) : 0; }

// A file's blocks as the file system takes them: its bytes', and where the
// file system maps them in blocks of its own, those too, counted as the
// most a file may need: an ext4 extent leaf for each (block size - 12) / 12
// runs of its blocks, every run a single block on a disk whose free room
// lies in pieces, and a block over the leaves (ext2's indirect blocks,
// one per block size / 4, need fewer). The few runs that the inode holds
// itself need none.
uint64_t dry::blocks(uint64_t bytes) const {
    uint64_t b = space.block ? space.block : 4096;
    uint64_t data = (bytes + b - 1) / b;
    if (!space.mapped || data <= 12) return data;
    uint64_t per = (b - 12) / 12;
    return data + (data + per - 1) / per + 1;
}

// The blocks a file takes once it holds to bytes, or has taken room for
// them: what it has taken already (its bytes, or more where room was taken
// ahead) is no more.
os::err dry::take(node& n, uint64_t to) {
    uint64_t have = std::max(n.size, n.room);
    if (to <= have) return 0;
    uint64_t more = blocks(to) - blocks(have);
    if (space.counted && used + more > space.free + freed) {
        // What the run would have needed at that point, at the least.
        if (!wanted) wanted = used + more - freed;
        return t.code(os::cause::nospace);
    }
    used += more;
    top = std::max(top, used > freed ? used - freed : 0);
    return 0;
}

os::err dry::grow(node& n, uint64_t to) {
    if (to <= n.size) return 0;
    if (to > space.filelimit) return t.code(os::cause::toolarge);
    if (os::err e = take(n, to)) return e;
    n.size = to;
    return 0;
}

os::err dry::openr(const char* n, bool f, os::handle* h, os::info* i) {
    entry e = resolve(n);
    if (e.k == entry::gone) return t.code(os::cause::missing);
    if (os::err x = another()) return x;
    if (e.k == entry::made) {
        describe(e.node, i);
        *h = give({false, 0, e.node});
        return 0;
    }
    os::handle bh;
    if (os::err x = t.openr(e.name.c_str(), f, &bh, i)) return x;
    *h = give({true, bh, -1});
    return 0;
}

os::err dry::create(const char* n, os::handle* h) {
    if (resolve(n).k != entry::gone) return t.code(os::cause::exists);
    if (os::err e = ask()) return e;
    if (os::err e = another()) return e;
    // Each new file takes one of the files the file system may still make;
    // each the run removes gives one back.
    if (space.files != UINT64_MAX && inodes + 1 > space.files + freedinodes) return t.code(os::cause::nospace);
    inodes++;
    node x;
    x.deed = done.size();
    done.push_back({deed::create, n, "", 0});
    nodes.push_back(x);
    int id = (int)nodes.size() - 1;
    names[n] = {entry::made, "", id};
    *h = give({false, 0, id});
    return 0;
}

os::err dry::read(os::handle h, void* b, size_t n, uint64_t o, size_t* g) {
    slot& s = at(h);
    if (s.real) return t.read(s.h, b, n, o, g);
    *g = 0;  // nothing the run writes is read back
    return 0;
}

os::err dry::write(os::handle h, const void*, size_t n, uint64_t o) {
    slot& s = at(h);
    if (s.real) return t.code(os::cause::other);  // a file only read is never written
    return grow(nodes[(size_t)s.node], o + n);
}

// The room the run would take ahead of its writes, counted as its blocks.
os::err dry::reserve(os::handle h, uint64_t n) {
    slot& s = at(h);
    if (s.real) return t.code(os::cause::other);
    node& x = nodes[(size_t)s.node];
    if (os::err e = take(x, n)) return e;
    x.room = std::max(x.room, n);
    return 0;
}

os::err dry::trim(os::handle h) {
    slot& s = at(h);
    if (s.real) return t.code(os::cause::other);
    node& x = nodes[(size_t)s.node];
    if (x.room > x.size) used -= blocks(x.room) - blocks(x.size);
    x.room = 0;
    return 0;
}

os::err dry::size(os::handle h, uint64_t* l) {
    slot& s = at(h);
    if (s.real) return t.size(s.h, l);
    *l = nodes[(size_t)s.node].size;
    return 0;
}

os::err dry::sync(os::handle) { return 0; }

os::err dry::close(os::handle h) {
    slot& s = at(h);
    if (s.open) opened--;
    s.open = false;
    return s.real ? t.close(s.h) : 0;
}

os::err dry::lock(os::handle h) {
    slot& s = at(h);
    return s.real ? t.lock(s.h) : 0;
}

os::err dry::stat(os::handle h, os::info* i) {
    slot& s = at(h);
    if (s.real) return t.stat(s.h, i);
    describe(s.node, i);
    return 0;
}

// A file the run would have made is this process's own.
os::err dry::whose(os::handle h, os::holder* o) {
    slot& s = at(h);
    if (s.real) return t.whose(s.h, o);
    *o = os::holder{};
    o->owner = os::holder::self;
    return 0;
}

// A file the run would have made, as it would stand.
void dry::describe(int node, os::info* i) const {
    *i = os::info{};
    i->k = os::kind::file;
    i->ino = (uint64_t)node + 1;
    i->links = 1;
    i->size = nodes[(size_t)node].size;
    i->m = nodes[(size_t)node].m;
}

// A file made anew is this process's own: giving it away, or to a group,
// is what the process may do with its own files.
os::err dry::chown(os::handle h, int64_t uid, int64_t gid) {
    slot& s = at(h);
    if (s.real) return t.code(os::cause::other);
    bool owner, group;
    t.mayown(uid, gid, &owner, &group);
    node& n = nodes[(size_t)s.node];
    // Where this process may own the file as uid, it is uid's already, or
    // becomes it: the call may fail for the group all the same.
    if (owner && uid >= 0) n.m.uid = uid;
    if (!owner || !group) return t.code(os::cause::unsupported);
    if (gid >= 0) n.m.gid = gid;
    return 0;
}

os::err dry::chmod(os::handle h, uint32_t mode) {
    slot& s = at(h);
    if (s.real) return t.code(os::cause::other);
    nodes[(size_t)s.node].m.mode = mode;
    return 0;
}

os::err dry::copyextra(os::handle from, os::handle to, unsigned*) {
    return at(from).real && !at(to).real ? 0 : t.code(os::cause::other);
}

os::err dry::getacl(const char* n, os::acl* a) {
    entry e = resolve(n);
    if (e.k == entry::gone) return t.code(os::cause::missing);
    if (e.k == entry::real) return t.getacl(e.name.c_str(), a);
    *a = nodes[(size_t)e.node].a;
    return 0;
}

// What the run would give a file it made.
os::err dry::setacl(os::handle h, const os::acl& a) {
    slot& s = at(h);
    if (s.real) return t.code(os::cause::other);
    nodes[(size_t)s.node].a = a;
    return 0;
}

// The names as the run would find them: the real ones but those it
// removed or renamed, and the ones it made.
os::err dry::list(std::vector<std::string>* out) {
    if (os::err e = t.list(out)) return e;
    std::vector<std::string> all;
    for (const std::string& n : *out)
        if (!names.count(n)) all.push_back(n);
    for (auto& [n, e] : names)
        if (e.k != entry::gone) all.push_back(n);
    *out = all;
    return 0;
}

os::err dry::look(const char* n, bool f, os::info* i) {
    entry e = resolve(n);
    *i = os::info{};
    if (e.k == entry::gone) return 0;
    if (e.k == entry::real) return t.look(e.name.c_str(), f, i);
    describe(e.node, i);
    return 0;
}

os::err dry::writable(const char* n) {
    entry e = resolve(n);
    if (e.k == entry::gone && strcmp(n, ".") != 0) return t.code(os::cause::missing);
    if (e.k == entry::made) return 0;
    return t.writable(e.k == entry::real ? e.name.c_str() : n);
}

// What the run's rename would meet in the file under e itself.
os::err dry::movable(const entry& e) {
    if (e.k != entry::real) return 0;
    os::info i;
    if (os::err x = t.look(e.name.c_str(), false, &i)) return x;
    return i.norename;
}

// What the run's removal of the file under e would meet, in the order it
// meets it; the blocks it would free are counted.
os::err dry::removable(const entry& e) {
    if (e.k != entry::real) return 0;
    os::info i;
    if (os::err x = t.look(e.name.c_str(), false, &i)) return x;
    if (i.k == os::kind::dir) return t.code(os::cause::isdir);
    if (os::err x = ask()) return x;
    if (i.noremove) return i.noremove;
    if (i.links <= 1) freed += blocks(i.allocated), freedinodes++;
    return 0;
}

// A file the run made and no name holds any more: its blocks are free
// again, as the run's own removal frees them.
void dry::release(const entry& e) {
    if (e.k != entry::made) return;
    for (const auto& [name, x] : names)
        if (x.k == entry::made && x.node == e.node) return;
    node& x = nodes[(size_t)e.node];
    uint64_t b = blocks(std::max(x.size, x.room));
    used -= std::min(used, b);
    x.size = x.room = 0;
}

os::err dry::remove(const char* n) {
    entry e = resolve(n);
    if (e.k == entry::gone) return t.code(os::cause::missing);
    if (os::err x = removable(e)) return x;
    names[n] = {};
    // A name of a file the run made gives back what the name took.
    if (e.k == entry::made) inodes--;
    release(e);
    done.push_back({deed::remove, n, "", 0});
    return 0;
}

os::err dry::rename(const char* a, const char* b) {
    entry from = resolve(a);
    if (from.k == entry::gone) return t.code(os::cause::missing);
    if (resolve(b).k != entry::gone) return t.code(os::cause::exists);
    if (os::err x = ask()) return x;
    if (os::err x = movable(from)) return x;
#ifdef KOV_PLAIN_POSIX
    // Here the rename goes by a second name first (plat::rename), which a
    // file system that counts names (tmpfs) counts as one more file.
    if (space.files != UINT64_MAX && inodes + 1 > space.files + freedinodes) return t.code(os::cause::nospace);
#endif
    names[b] = from;
    names[a] = {};
    done.push_back({deed::rename, a, b, 0});
    return 0;
}

os::err dry::replace(const char* a, const char* b) {
    entry from = resolve(a), to = resolve(b);
    if (from.k == entry::gone) return t.code(os::cause::missing);
    if (os::err x = ask()) return x;
    if (os::err x = movable(from)) return x;
    if (os::err x = removable(to)) return x;
    names[b] = from;
    names[a] = {};
    if (to.k == entry::made) inodes--;
    release(to);
    done.push_back({to.k == entry::gone ? deed::rename : deed::replace, a, b, 0});
    return 0;
}

os::err dry::link(const char* a, const char* b) {
    entry from = resolve(a);
    if (from.k == entry::gone) return t.code(os::cause::missing);
    if (resolve(b).k != entry::gone) return t.code(os::cause::exists);
    if (os::err x = ask()) return x;
    // A second name takes one of the files the file system may make on
    // some (tmpfs counts names), none on others: counted, which is never
    // short of what the run meets.
    if (space.files != UINT64_MAX && inodes + 1 > space.files + freedinodes) return t.code(os::cause::nospace);
    inodes++;
    names[b] = from;
    done.push_back({deed::link, a, b, 0});
    return 0;
}

// The directory is opened for its sync, with every file the run holds
// still open: where that is one more than the system gives, the sync fails
// as the run's would.
os::err dry::syncdir() { return space.syncholds ? another() : 0; }

os::err dry::out(const char* s, size_t n) {
    console.append(s, n);
    return 0;
}

os::err dry::errout(const char* s, size_t n) {
    errors.append(s, n);
    return 0;
}

}  // namespace plat
