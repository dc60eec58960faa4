// Who may read and change a file or a directory: its owner, group and
// permission bits, and the named entries of its access control list, as
// POSIX reads them together. The same on every system; where no list can
// be read, the bits alone say.
#include <algorithm>

#include "platform.h"

namespace plat {

namespace {

using os::acl;

const acl::entry* find(const acl& a, unsigned tag, int64_t id = -1) {
    for (const acl::entry& e : a.entries)
        if (e.tag == tag && (id < 0 || e.id == id)) return &e;
    return nullptr;
}

// What the mask of a list lets the named entries and the owning group
// have: all, where there is no list.
unsigned maskof(const acl& a) {
    const acl::entry* m = find(a, acl::mask);
    return m ? m->perm : 7;
}

// What r gives an account: the owner, a named user, a group (the owning
// one or a named one), or every other account. A user is taken to be in
// no group: a right that comes only through a group is not counted for
// one, which narrows rather than widens.
unsigned grants(const rights& r, const account& a) {
    unsigned other = r.m.mode & 7;
    switch (a.kind) {
    case account::owner: return (r.m.mode >> 6) & 7;
    case account::user: {
        if (a.id == r.m.uid) return (r.m.mode >> 6) & 7;
        const acl::entry* e = find(r.a, acl::user, a.id);
        return e ? e->perm & maskof(r.a) : other;
    }
    case account::group: {
        const acl::entry* g = find(r.a, acl::groupobj);
        if (a.id == r.m.gid) return g ? g->perm & maskof(r.a) : (r.m.mode >> 3) & 7;
        const acl::entry* e = find(r.a, acl::group, a.id);
        return e ? e->perm & maskof(r.a) : other;
    }
    case account::others: return other;
    }
    return 0;
}

std::string named(const account& a) {
    switch (a.kind) {
    case account::owner: return "its owner";
    case account::user: return "the user " + account::name(a);
    case account::group: return "the group " + account::name(a);
    case account::others: return "other accounts";
    }
    return "";
}

}  // namespace

std::string account::name(const account& a) { return os::get().account(a.id, a.kind == group); }

err rightsof(const char* name, const info& i, rights* r) {
    r->m = i.m;
    return os::get().getacl(name, &r->a);
}

rights narrowed(const rights& model, const std::vector<source>& sources, std::vector<std::string>* taken) {
    rights n = model;
    // Read by a: kept where every source gives a read too.
    auto keep = [&](const account& a) {
        for (const source& s : sources)
            if (!(grants(s.r, a) & 4)) {
                taken->push_back("read by " + named(a) + " left out, for " + s.name + " does not give it");
                return false;
            }
        return true;
    };
    bool list = !n.a.entries.empty();
    // The owner reads the new file whatever its bits: the model's is its
    // owner only where every source lets that account read, else the file
    // stays the running account's.
    if (n.m.uid >= 0)
        for (const source& s : sources)
            if (!(grants(s.r, {account::user, n.m.uid}) & 4)) {
                taken->push_back("its owner " + account::name({account::user, n.m.uid}) + " left out, for " +
                                 s.name + " does not let that account read it");
                n.m.uid = -1;
                break;
            }
    // The owning group: its entry where there is a list, else its bits.
    if (grants(n, {account::group, n.m.gid}) & 4 && !keep({account::group, n.m.gid})) {
        if (list) {
            for (acl::entry& e : n.a.entries)
                if (e.tag == acl::groupobj) e.perm &= ~4u;
        } else {
            n.m.mode &= ~040u;
        }
    }
    for (acl::entry& e : n.a.entries)
        if ((e.tag == acl::user || e.tag == acl::group) && e.perm & 4 &&
            !keep({e.tag == acl::user ? account::user : account::group, e.id}))
            e.perm &= ~4u;
    if (n.m.mode & 004 && !keep({account::others, -1})) {
        n.m.mode &= ~004u;
        for (acl::entry& e : n.a.entries)
            if (e.tag == acl::other) e.perm &= ~4u;
    }
    if (list) {
        // The mask lets through no more than the group class now holds, and
        // the bits of the group class are the mask.
        unsigned m = 0;
        for (const acl::entry& e : n.a.entries)
            if (e.tag == acl::groupobj || e.tag == acl::user || e.tag == acl::group) m |= e.perm;
        for (acl::entry& e : n.a.entries)
            if (e.tag == acl::mask) e.perm &= m, m = e.perm;
        n.m.mode = (n.m.mode & ~070u) | (m << 3);
    }
    return n;
}

std::vector<account> changers(const rights& dir) {
    std::vector<account> who;
    // Write and search together let an account make and remove names.
    auto may = [](unsigned perm) { return (perm & 3) == 3; };
    if (dir.m.uid != 0) who.push_back({account::owner, dir.m.uid});
    bool list = !dir.a.entries.empty();
    unsigned mask = maskof(dir.a);
    const acl::entry* g = find(dir.a, acl::groupobj);
    unsigned group = list && g ? g->perm & mask : (dir.m.mode >> 3) & 7;
    // Where no list can be read, write by the group class may be any
    // account's: root's own group counts too.
    if (may(group) && (dir.m.gid != 0 || !dir.a.known)) who.push_back({account::group, dir.m.gid});
    for (const acl::entry& e : dir.a.entries)
        if ((e.tag == acl::user && e.id != 0) || (e.tag == acl::group && e.id != 0))
            if (may(e.perm & mask)) who.push_back({e.tag == acl::user ? account::user : account::group, e.id});
    if (may(dir.m.mode & 7)) who.push_back({account::others, -1});
    return who;
}

bool samerights(const rights& a, const rights& b) {
    auto sorted = [](std::vector<acl::entry> e) {
        std::sort(e.begin(), e.end(), [](const acl::entry& x, const acl::entry& y) {
            return x.tag != y.tag ? x.tag < y.tag : x.id < y.id;
        });
        return e;
    };
    auto same = [&](const std::vector<acl::entry>& x, const std::vector<acl::entry>& y) {
        std::vector<acl::entry> p = sorted(x), q = sorted(y);
        if (p.size() != q.size()) return false;
        for (size_t i = 0; i < p.size(); i++)
            if (p[i].tag != q[i].tag || p[i].perm != q[i].perm || p[i].id != q[i].id) return false;
        return true;
    };
    return a.m.mode == b.m.mode && a.m.uid == b.m.uid && a.m.gid == b.m.gid && same(a.a.entries, b.a.entries);
}

}  // namespace plat
