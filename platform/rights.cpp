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

bool named(const acl& a) {
    for (const acl::entry& e : a.entries)
        if (e.tag == acl::user || e.tag == acl::group) return true;
    return false;
}

// Linux consults no entry of a list whose mask, the group class's bits,
// is empty: a user or a group refused by its entry then reads the file as
// every other account. Where named entries stand, the mask keeps execute,
// which gives no read, so that their refusals hold.
void consulted(rights& n) {
    if (!named(n.a)) return;
    for (acl::entry& e : n.a.entries)
        if (e.tag == acl::mask && e.perm == 0) e.perm = 1, n.m.mode |= 010u;
}

// With a list, the mask lets through no more than the group class holds
// once rights were taken away, and the bits of the group class are the
// mask.
void fitmask(rights& n) {
    if (n.a.entries.empty()) return;
    unsigned m = 0;
    for (const acl::entry& e : n.a.entries)
        if (e.tag == acl::groupobj || e.tag == acl::user || e.tag == acl::group) m |= e.perm;
    for (acl::entry& e : n.a.entries)
        if (e.tag == acl::mask) {
            e.perm &= m;
            if (e.perm == 0 && named(n.a)) e.perm = 1;
            m = e.perm;
        }
    n.m.mode = (n.m.mode & ~070u) | (m << 3);
}

// The rights as the kernel reads them: a list under an empty mask is as
// none (the group class then has the mask's bits, none).
rights askernel(const rights& r) {
    if (r.a.entries.empty() || maskof(r.a) != 0) return r;
    rights k = r;
    k.a.entries.clear();
    k.m.mode &= ~070u;
    return k;
}

// A process as the access check sees it: its user and the groups it is
// in (of those the files name).
struct who {
    int64_t uid = -1;  // -1: a user no file names
    std::vector<int64_t> gids;
};

// Which class of r decides whether p may read: POSIX's access check takes
// the first that matches, the owner, a named user, the groups (any entry
// of a group p is in), else every other account.
enum class cls { owner, user, group, other };
cls classof(const rights& kr, const who& p) {
    const rights r = askernel(kr);
    if (p.uid >= 0 && p.uid == r.m.uid) return cls::owner;
    if (p.uid >= 0 && find(r.a, acl::user, p.uid)) return cls::user;
    for (int64_t g : p.gids)
        if (g == r.m.gid || find(r.a, acl::group, g)) return cls::group;
    return cls::other;
}

// Whether r lets p read.
bool reads(const rights& kr, const who& p) {
    const rights r = askernel(kr);
    switch (classof(r, p)) {
    case cls::owner: return r.m.mode & 0400;
    case cls::user: return find(r.a, acl::user, p.uid)->perm & maskof(r.a) & 4;
    case cls::group:
        for (int64_t g : p.gids) {
            if (g == r.m.gid) {
                const acl::entry* e = find(r.a, acl::groupobj);
                if ((e ? e->perm & maskof(r.a) : (r.m.mode >> 3) & 7) & 4) return true;
            }
            const acl::entry* e = find(r.a, acl::group, g);
            if (e && e->perm & maskof(r.a) & 4) return true;
        }
        return false;
    case cls::other: return r.m.mode & 004;
    }
    return false;
}

}  // namespace

std::string account::name(const account& a) { return os::get().account(a.id, a.kind == group); }

err rightsof(const char* name, const info& i, rights* r) {
    r->m = i.m;
    return os::get().getacl(name, &r->a);
}

// A process in words: "the user kov", "the group staff", "an account in
// the groups staff and kov", "other accounts".
std::string said(const who& p) {
    if (p.uid >= 0) return "the user " + account::name({account::user, p.uid});
    if (p.gids.empty()) return "other accounts";
    std::string s = p.gids.size() == 1 ? "the group " : "an account in the groups ";
    for (size_t i = 0; i < p.gids.size(); i++)
        s += (i == 0 ? "" : i + 1 == p.gids.size() ? " and " : ", ") + account::name({account::group, p.gids[i]});
    return s;
}

rights narrowed(const rights& model, const std::vector<source>& sources, std::vector<std::string>* taken) {
    rights n = model;
    consulted(n);
    // Every user and group the files name, but root, who reads all; and
    // beside them a user that none names.
    std::vector<int64_t> uids{-1}, gids;
    auto note = [](std::vector<int64_t>& v, int64_t id) {
        if (id > 0 && std::find(v.begin(), v.end(), id) == v.end()) v.push_back(id);
    };
    auto names = [&](const rights& r) {
        note(uids, r.m.uid);
        if (r.m.gid >= 0 && std::find(gids.begin(), gids.end(), r.m.gid) == gids.end()) gids.push_back(r.m.gid);
        for (const acl::entry& e : r.a.entries) {
            if (e.tag == acl::user) note(uids, e.id);
            if (e.tag == acl::group && std::find(gids.begin(), gids.end(), e.id) == gids.end()) gids.push_back(e.id);
        }
    };
    names(model);
    for (const source& s : sources) names(s.r);
    // Each process that may be: a user the system knows, in the groups it
    // is in; any other, in any of the groups (too many to try: in each
    // alone, and in all).
    std::vector<who> all;
    for (int64_t uid : uids) {
        std::vector<int64_t> mine;
        if (uid >= 0 && os::get().groups(uid, &mine)) {
            who p{uid, {}};
            for (int64_t g : gids)
                if (std::find(mine.begin(), mine.end(), g) != mine.end()) p.gids.push_back(g);
            all.push_back(p);
            continue;
        }
        if (gids.size() <= 10) {
            for (size_t set = 0; set < (size_t)1 << gids.size(); set++) {
                who p{uid, {}};
                for (size_t g = 0; g < gids.size(); g++)
                    if (set >> g & 1) p.gids.push_back(gids[g]);
                all.push_back(p);
            }
        } else {
            all.push_back({uid, {}});
            for (int64_t g : gids) all.push_back({uid, {g}});
            all.push_back({uid, gids});
        }
    }
    // Each that would read the new file, and not each source, loses the
    // read of the class that gave it one, until it reads it no more: an
    // owner left out may read it by another class.
    std::vector<std::string> words;
    for (const who& p : all) {
        for (size_t k = 0; k < sources.size(); k++) {
            const source& s = sources[k];
            if (!reads(n, p) || reads(s.r, p)) continue;
            k = (size_t)-1;  // from the first source again, once it is narrowed
            std::string but = said(p), why = ", for " + s.name + " does not give it";
            switch (classof(n, p)) {
            case cls::owner:
                // The owner reads the file whatever its bits: it stays the
                // running account's.
                words.push_back("its owner " + account::name({account::user, n.m.uid}) + " left out, for " +
                                 s.name + " does not let that account read it");
                n.m.uid = -1;
                break;
            case cls::user:
                for (acl::entry& e : n.a.entries)
                    if (e.tag == acl::user && e.id == p.uid) e.perm &= ~4u;
                words.push_back("read by " + but + " left out" + why);
                break;
            case cls::group: {
                std::vector<int64_t> which;
                for (int64_t g : p.gids) {
                    if (g == n.m.gid) {
                        const acl::entry* o = find(n.a, acl::groupobj);
                        if ((o ? o->perm : n.m.mode >> 3) & 4) which.push_back(g);
                        n.m.mode &= ~040u;
                        for (acl::entry& e : n.a.entries)
                            if (e.tag == acl::groupobj) e.perm &= ~4u;
                    }
                    for (acl::entry& e : n.a.entries)
                        if (e.tag == acl::group && e.id == g && e.perm & 4) e.perm &= ~4u, which.push_back(g);
                }
                std::string by = said({-1, which});
                words.push_back("read by " + by + " left out" + why + (by == but ? "" : " to " + but));
                break;
            }
            case cls::other:
                n.m.mode &= ~004u;
                for (acl::entry& e : n.a.entries)
                    if (e.tag == acl::other) e.perm &= ~4u;
                words.push_back("read by other accounts left out" + why +
                                 (but == "other accounts" ? "" : " to " + but));
                break;
            }
        }
    }
    for (const std::string& w : words)
        if (std::find(taken->begin(), taken->end(), w) == taken->end()) taken->push_back(w);
    // The owner the new file will have reads it where it can read every
    // source, by whichever class: the model's owner where it may be given,
    // else the running account, which has just read them all (root reads
    // without its bits). A system without numbered owners (Windows) keeps
    // the model's rights as they are.
    bool give = true, group = true;
    if (n.m.uid >= 0) os::get().mayown(n.m.uid, -1, &give, &group);
    int64_t me = -1, mine = -1;
    os::get().self(&me, &mine);
    bool reader = false;
    if (me < 0) {
        reader = false;
    } else if (n.m.uid < 0 || !give) {
        reader = !os::get().privileged();
    } else {
        who o{n.m.uid, {}};
        os::get().groups(n.m.uid, &o.gids);
        reader = true;
        for (const source& s : sources) reader = reader && reads(s.r, o);
    }
    if (reader) {
        n.m.mode |= 0400u;
        for (acl::entry& e : n.a.entries)
            if (e.tag == acl::userobj) e.perm |= 4u;
    }
    fitmask(n);
    return n;
}

rights withoutgroup(const rights& r) {
    rights n = r;
    n.m.mode &= ~070u;
    for (acl::entry& e : n.a.entries)
        if (e.tag == acl::groupobj) e.perm = 0;
    fitmask(n);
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
    // A group counts by its members: root's own where it has another, or
    // may have one the system cannot list. Where no list can be read,
    // write by the group class may be any account's: the owning group
    // counts whatever its members.
    auto bygroup = [&](int64_t gid, bool any) {
        account a{account::group, gid};
        a.more = !os::get().members(gid, &a.members);
        if (any || gid != 0 || a.more || !a.members.empty()) who.push_back(a);
    };
    if (may(group)) bygroup(dir.m.gid, !dir.a.known);
    for (const acl::entry& e : dir.a.entries) {
        if (e.tag == acl::user && e.id != 0 && may(e.perm & mask)) who.push_back({account::user, e.id});
        if (e.tag == acl::group && may(e.perm & mask)) bygroup(e.id, false);
    }
    if (may(dir.m.mode & 7)) who.push_back({account::others, -1});
    return who;
}

// Whether r lets an account write other than me, its owner, and root, who
// writes all: a write of the group class (root's own group only where no
// list can be read, for the bits may then be a list's mask), of a named
// user or group, or of every other account.
static bool otherswrite(const rights& r, int64_t me) {
    auto may = [](unsigned perm) { return (perm & 2) != 0; };
    bool list = !r.a.entries.empty();
    unsigned mask = maskof(r.a);
    const acl::entry* g = find(r.a, acl::groupobj);
    unsigned group = list && g ? g->perm & mask : (r.m.mode >> 3) & 7;
    if (may(group) && (r.m.gid != 0 || !r.a.known)) return true;
    for (const acl::entry& e : r.a.entries)
        if ((e.tag == acl::user && e.id != 0 && e.id != me) || (e.tag == acl::group && e.id != 0))
            if (may(e.perm & mask)) return true;
    return may(r.m.mode & 7);
}

err othersmaychange(const char* name, file& f, bool* may) {
    *may = true;
    info i;
    os::holder o;
    if (err e = f.stat(&i)) return e;
    if (err e = f.whose(&o)) return e;
    // An owner may change the bits, and with them anything.
    if (!o.owners || o.owner == os::holder::other) return 0;
    if (o.decided) {
        *may = o.others;
        return 0;
    }
    rights r;
    if (err e = rightsof(name, i, &r)) return e;
    *may = otherswrite(r, o.me);
    return 0;
}

mountrights frommount() {
    mountrights r;
    std::string type, volume;
    if (!os::get().mountof(&type, &volume)) return r;
    os::get().self(&r.uid, &r.gid);
    // The kernel's own drivers take the options; a FUSE driver is not named
    // in the table, but its volume's boot sector says what it is.
    bool fuse = type == "fuse" || type == "fuseblk" || type.compare(0, 5, "fuse.") == 0;
    if (type == "vfat" || type == "msdos" || type == "exfat" || type == "ntfs3")
        r.kind = mountrights::options;
    else if (type == "fuse.fusefat")
        r.kind = mountrights::untold;  // it takes none of them
    else if (fuse && (volume == "EXFAT   " || volume == "NTFS    "))
        r.kind = mountrights::options;
    else if (fuse && volume.empty())
        r.kind = mountrights::untold;
    return r;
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
