// The file system in memory, kept as the list of every change made to it.
// The state of the moment is the list applied in order; a power cut applies
// only what was durable and a first part of the rest, as LevelDB's
// fault-injection environment and SQLite's crash file system do.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "seam.h"

namespace seam {

struct memfs::node {
    int id = 0;
    bool dir = false;
    std::string data;
    os::meta m{0600, 0, 0};
    long lockedby = -1;  // the handle holding the lock
};

// One change to the disk. Data (write, meta) become durable when the file
// is synced; names (make, remove, rename, replace, link) when the
// directory is.
struct memfs::change {
    enum what { make, mkdir, write, meta, remove, rename, replace, link } w;
    explicit change(what kind) : w(kind) {}
    int node = 0;
    std::string a, b;
    uint64_t off = 0;
    std::string bytes;
    os::meta m;
    bool durable = false;
};

struct memfs::state {
    std::map<std::string, std::shared_ptr<node>> names;
    std::map<int, std::shared_ptr<node>> nodes;
    int next = 1;
};

memfs::memfs() : now(new state) {}
memfs::~memfs() = default;

// Blocks taken by the files that still have a name or an open handle.
uint64_t memfs::used() const {
    std::map<const node*, uint64_t> taken;
    for (auto& [name, n] : now->names) taken[n.get()] = n->data.size();
    for (auto& n : handles)
        if (n) taken[n.get()] = n->data.size();
    uint64_t blocks = 0;
    for (auto& [n, bytes] : taken) blocks += (bytes + block - 1) / block;
    return blocks;
}

bool memfs::alive() {
    calls++;
    return !dead();
}

// Whether a change can be made on the state of the moment: its file still
// there, and a name it must not replace free.
bool memfs::possible(const change& c) const {
    const state& s = *now;
    switch (c.w) {
    case change::make:
    case change::mkdir: return true;
    case change::write:
    case change::meta: return s.nodes.count(c.node) != 0;
    case change::remove: return s.names.count(c.a) != 0;
    case change::replace: return s.names.count(c.a) != 0;
    case change::rename:
    case change::link: return s.names.count(c.a) != 0 && s.names.count(c.b) == 0;
    }
    return false;
}

// Applies one change to the state of the moment.
os::err memfs::apply(const change& c) {
    state& s = *now;
    // A file synced before the directory was: after a cut that lost its
    // name, no name leads to its bytes, and they are gone with it.
    if ((c.w == change::write || c.w == change::meta) && !s.nodes.count(c.node)) return 0;
    switch (c.w) {
    case change::make:
    case change::mkdir: {
        auto n = std::make_shared<node>();
        n->id = c.node;
        n->dir = c.w == change::mkdir;
        s.names[c.a] = s.nodes[c.node] = n;
        s.next = std::max(s.next, c.node + 1);
        return 0;
    }
    case change::write: {
        node& n = *s.nodes.at(c.node);
        if (n.data.size() < c.off + c.bytes.size()) n.data.resize(c.off + c.bytes.size());
        n.data.replace(c.off, c.bytes.size(), c.bytes);
        return 0;
    }
    case change::meta:
        s.nodes.at(c.node)->m = c.m;
        return 0;
    case change::remove:
        s.names.erase(c.a);
        return 0;
    case change::rename:
    case change::replace: {
        auto n = s.names.at(c.a);
        s.names.erase(c.a);
        s.names[c.b] = n;
        return 0;
    }
    case change::link:
        s.names[c.b] = s.names.at(c.a);
        return 0;
    }
    return 0;
}

std::string memfs::get(const std::string& name) const {
    auto f = now->names.find(name);
    if (f == now->names.end()) return "<none>";
    return f->second->dir ? "<dir>" : f->second->data;
}

bool memfs::has(const std::string& name) const { return now->names.count(name) != 0; }

void memfs::put(const std::string& name, const std::string& bytes) {
    if (has(name)) {
        change r{change::remove};
        r.a = name;
        r.durable = true;
        history.push_back(r);
        apply(r);
    }
    change m{change::make};
    m.node = now->next++;
    m.a = name;
    m.durable = true;
    history.push_back(m);
    apply(m);
    change w{change::write};
    w.node = m.node;
    w.bytes = bytes;
    w.durable = true;
    history.push_back(w);
    apply(w);
}

void memfs::mkdir(const std::string& name) {
    change m{change::mkdir};
    m.node = now->next++;
    m.a = name;
    m.durable = true;
    history.push_back(m);
    apply(m);
}


std::string memfs::names() const {
    std::string s;
    for (auto& [name, n] : now->names) s += (s.empty() ? "" : " ") + name;
    return s;
}

size_t memfs::pending() const {
    return (size_t)std::count_if(history.begin(), history.end(), [](const change& c) { return !c.durable; });
}

std::unique_ptr<memfs> memfs::aftercut(size_t keep, size_t drop) const {
    auto m = std::make_unique<memfs>();
    m->capacity = capacity;
    m->block = block;
    m->privilege = privilege;
    m->year = year, m->month = month, m->day = day;
    size_t at = 0;
    for (const change& c : history) {
        if (!c.durable) {
            if (keep == 0) continue;
            keep--;
            if (at++ == drop) continue;
            if (!m->possible(c)) continue;
        }
        change d = c;
        d.durable = true;
        m->history.push_back(d);
        m->apply(d);
    }
    return m;
}

os::err memfs::openr(const char* n, bool, os::handle* h, os::info* i) {
    if (!alive()) return EIO;
    auto f = now->names.find(n);
    if (f == now->names.end()) return ENOENT;
    handles.push_back(f->second);
    *h = (os::handle)handles.size() - 1;
    describe(*f->second, i);
    return 0;
}

os::err memfs::create(const char* n, os::handle* h) {
    if (!alive()) return EIO;
    if (has(n)) return EEXIST;
    change m{change::make};
    m.node = now->next++;
    m.a = n;
    history.push_back(m);
    apply(m);
    handles.push_back(now->names.at(n));
    *h = (os::handle)handles.size() - 1;
    return 0;
}

os::err memfs::read(os::handle h, void* b, size_t n, uint64_t o, size_t* g) {
    *g = 0;
    if (!alive()) return EIO;
    const std::string& f = handles.at((size_t)h)->data;
    *g = o >= f.size() ? 0 : std::min(n, f.size() - (size_t)o);
    if (*g) memcpy(b, f.data() + o, *g);
    return 0;
}

os::err memfs::write(os::handle h, const void* b, size_t n, uint64_t o) {
    if (!alive()) return EIO;
    node& f = *handles.at((size_t)h);
    // A real disk fills up: every file takes whole blocks.
    auto blocks = [&](uint64_t bytes) { return (bytes + block - 1) / block; };
    uint64_t grow = blocks(std::max<uint64_t>(f.data.size(), o + n)) - blocks(f.data.size());
    if ((used() + grow) * block > capacity) return ENOSPC;
    change w{change::write};
    w.node = f.id;
    w.off = o;
    w.bytes.assign(static_cast<const char*>(b), n);
    history.push_back(w);
    apply(w);
    return 0;
}

os::err memfs::size(os::handle h, uint64_t* l) {
    if (!alive()) return EIO;
    *l = handles.at((size_t)h)->data.size();
    return 0;
}

os::err memfs::sync(os::handle h) {
    if (!alive()) return EIO;
    int id = handles.at((size_t)h)->id;
    for (change& c : history)
        if ((c.w == change::write || c.w == change::meta) && c.node == id) c.durable = true;
    return 0;
}

os::err memfs::close(os::handle h) {
    auto& n = handles.at((size_t)h);
    if (n && n->lockedby == (long)h) n->lockedby = -1;
    n.reset();
    return alive() ? 0 : EIO;
}

os::err memfs::lock(os::handle h) {
    if (!alive()) return EIO;
    node& n = *handles.at((size_t)h);
    // As flock: another open of the file cannot take it too.
    if (n.lockedby >= 0 && n.lockedby != (long)h) return EWOULDBLOCK;
    n.lockedby = (long)h;
    return 0;
}

void memfs::describe(const node& n, os::info* i) const {
    *i = os::info{};
    i->k = n.dir ? os::kind::dir : os::kind::file;
    i->ino = (uint64_t)n.id;
    i->size = i->allocated = n.data.size();
    i->m = n.m;
    for (auto& [name, x] : now->names) i->links += x.get() == &n;
}

os::err memfs::stat(os::handle h, os::info* i) {
    if (!alive()) return EIO;
    describe(*handles.at((size_t)h), i);
    return 0;
}

// Every file here is this process's own; its bits say who else writes it.
os::err memfs::whose(os::handle h, os::holder* o) {
    if (!alive()) return EIO;
    handles.at((size_t)h);
    *o = os::holder{};
    o->owner = os::holder::self;
    return 0;
}

// Nothing beyond owners and bits is kept here.
os::err memfs::copyextra(os::handle, os::handle, unsigned*) { return alive() ? 0 : EIO; }
// Room taken ahead: refused where the disk could not hold it, and kept no
// further, as nothing here is allocated apart from the bytes.
os::err memfs::reserve(os::handle h, uint64_t n) {
    if (!alive()) return EIO;
    uint64_t have = handles.at((size_t)h)->data.size();
    uint64_t more = n > have ? (n - have + block - 1) / block : 0;
    return (used() + more) * block > capacity ? ENOSPC : 0;
}
os::err memfs::trim(os::handle) { return alive() ? 0 : EIO; }
// No access control lists here: only owners, groups and bits.
os::err memfs::getacl(const char*, os::acl* a) {
    *a = os::acl{};
    return alive() ? 0 : EIO;
}
os::err memfs::setacl(os::handle, const os::acl&) { return alive() ? 0 : EIO; }

// Owners are kept as they are given: the model is of names and bytes.
os::err memfs::chown(os::handle h, int64_t uid, int64_t gid) {
    if (!alive()) return EIO;
    change c{change::meta};
    c.node = handles.at((size_t)h)->id;
    c.m = handles.at((size_t)h)->m;
    if (uid >= 0) c.m.uid = uid;
    if (gid >= 0) c.m.gid = gid;
    history.push_back(c);
    return apply(c);
}

os::err memfs::chmod(os::handle h, uint32_t mode) {
    if (!alive()) return EIO;
    change c{change::meta};
    c.node = handles.at((size_t)h)->id;
    c.m = handles.at((size_t)h)->m;
    c.m.mode = mode;
    history.push_back(c);
    return apply(c);
}

os::err memfs::list(std::vector<std::string>* names) {
    if (!alive()) return EIO;
    names->clear();
    for (auto& [name, n] : now->names) names->push_back(name);
    return 0;
}

os::err memfs::look(const char* n, bool, os::info* i) {
    *i = os::info{};
    if (!alive()) return EIO;
    if (std::strcmp(n, ".") == 0) {
        i->k = os::kind::dir;
        i->m = {0755, 0, 0};
        return 0;
    }
    auto f = now->names.find(n);
    if (f == now->names.end()) return 0;
    describe(*f->second, i);
    return 0;
}

os::err memfs::writable(const char* n) {
    if (!alive()) return EIO;
    return std::strcmp(n, ".") == 0 || has(n) ? 0 : ENOENT;
}

os::err memfs::remove(const char* n) {
    if (!alive()) return EIO;
    auto f = now->names.find(n);
    if (f == now->names.end()) return ENOENT;
    if (f->second->dir) return EISDIR;
    change r{change::remove};
    r.a = n;
    history.push_back(r);
    return apply(r);
}

os::err memfs::rename(const char* a, const char* b) {
    if (!alive()) return EIO;
    if (!has(a)) return ENOENT;
    if (has(b)) return EEXIST;
    change r{change::rename};
    r.a = a;
    r.b = b;
    history.push_back(r);
    return apply(r);
}

os::err memfs::replace(const char* a, const char* b) {
    if (!alive()) return EIO;
    if (!has(a)) return ENOENT;
    if (has(b) && now->names.at(b)->dir) return EISDIR;
    change r{change::replace};
    r.a = a;
    r.b = b;
    history.push_back(r);
    return apply(r);
}

os::err memfs::link(const char* a, const char* b) {
    if (!alive()) return EIO;
    if (!has(a)) return ENOENT;
    if (has(b)) return EEXIST;
    change r{change::link};
    r.a = a;
    r.b = b;
    history.push_back(r);
    return apply(r);
}

os::err memfs::syncdir() {
    if (!alive()) return EIO;
    for (change& c : history)
        if (c.w != change::write && c.w != change::meta) c.durable = true;
    return 0;
}

os::err memfs::chdir(const char*) { return alive() ? 0 : EIO; }

os::err memfs::fs(os::fsinfo* f) {
    if (!alive()) return EIO;
    *f = os::fsinfo{};
    f->block = block;
    f->free = capacity / block > used() ? capacity / block - used() : 0;
    f->mapped = false;  // its files take their bytes' blocks, and no more
    return 0;
}

os::cause memfs::why(os::err e) {
    switch (e) {
    case ENOENT: return os::cause::missing;
    case EEXIST: return os::cause::exists;
    case EWOULDBLOCK: return os::cause::busy;
    case ENOTSUP: case EINVAL: case ENOSYS: case EPERM: return os::cause::unsupported;
    case ENOSPC: return os::cause::nospace;
    case EFBIG: return os::cause::toolarge;
    case EISDIR: return os::cause::isdir;
    case EPIPE: return os::cause::closed;
    case EMFILE: return os::cause::handles;
    case EACCES: return os::cause::denied;
    default: return os::cause::other;
    }
}

void memfs::words(os::err e, char* b, size_t n) { std::snprintf(b, n, "%s", std::strerror(e)); }

os::err memfs::code(os::cause c) {
    switch (c) {
    case os::cause::missing: return ENOENT;
    case os::cause::exists: return EEXIST;
    case os::cause::unsupported: return ENOTSUP;
    case os::cause::busy: return EWOULDBLOCK;
    case os::cause::nospace: return ENOSPC;
    case os::cause::toolarge: return EFBIG;
    case os::cause::isdir: return EISDIR;
    case os::cause::closed: return EPIPE;
    case os::cause::handles: return EMFILE;
    case os::cause::denied: return EACCES;
    case os::cause::other: return EIO;
    }
    return EIO;
}

}  // namespace seam
