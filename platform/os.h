// Every call into the operating system, behind one interface: files, names,
// the console, the key, signals and the date. posix.cpp and windows.cpp
// each supply it for their system (the Windows class declared in winsys.h,
// so that every build checks it); nothing else in the project includes a
// system header. The portable code of the platform layer (platform.h) is written
// against this alone, so that another system can stand in its place: the
// check's, which asks instead of writing (dry.h), and the tests' (tests/seam),
// both made over the wrapper at the end of this file.
//
// Errors are values: every call that can fail returns an err, 0 on
// success, else the system's own code (errno, or GetLastError on Windows),
// which cause() sorts and words() puts in words. A failed call changes
// nothing the caller relies on. The system files never invent codes of
// their own: the platform layer's own (platform.h) are handled above them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

using handle = intptr_t;
using err = int;

// What the portable code must tell apart in an error.
enum class cause {
    other,
    missing,       // no such file
    exists,        // the name is taken
    unsupported,   // this file system cannot do it at all
    busy,          // a lock held by another process
    nospace,       // the disk is full
    toolarge,      // past the file size limit
    isdir,         // a directory where a file was wanted
    closed,        // the reader of a pipe went away
    handles,       // this process holds as many open files as it may
    denied,        // no right to it
};

// What stands under a name.
enum class kind { none, file, dir, link, other };

// What copyextra could not keep.
enum extra : unsigned {
    extra_acl = 1,     // an access control list
    extra_xattr = 2,   // an extended attribute
    extra_label = 4,   // a security label
    extra_rights = 8,  // a security descriptor (Windows)
};

// The owner, group and permission bits of a file (all 0 and -1 on
// Windows, whose new files take the directory's access rights).
struct meta {
    uint32_t mode = 0;  // permission bits, with the set-id and sticky bits
    int64_t uid = -1, gid = -1;
};

// A file's access control list as POSIX keeps it: each entry a tag, its
// permissions (4 read, 2 write, 1 execute) and, for a named user or group,
// its id. No entries: none beyond the permission bits. The tags are
// Linux's numbers, which the portable code reads as names.
struct acl {
    enum tag : unsigned { userobj = 1, user = 2, groupobj = 4, group = 8, mask = 16, other = 32 };
    struct entry {
        unsigned tag = 0, perm = 0;
        int64_t id = -1;
    };
    std::vector<entry> entries;
    bool known = false;  // this system reads them here (not on Windows, nor without Linux's calls)
};

// Who holds a file against the other accounts, as far as only the system
// can tell; the permission bits and a POSIX access list are read apart
// (rights.cpp).
struct holder {
    enum whose { self, system, other };
    // Its owner: this process's account, the system's own (root; on Windows
    // the Administrators or the system itself), or another account.
    whose owner = other;
    int64_t me = -1;     // this process's account as owners are numbered (-1 on Windows)
    bool owners = true;  // false: its file system keeps no owners (FAT, exFAT), and anyone may change it
    // The system decides who writes it by rules of its own (Windows' access
    // lists): others says whether an entry lets another account write it.
    bool decided = false, others = false;
};

// What a name leads to. dev and ino tell two names of one file apart from
// two files.
struct info {
    kind k = kind::none;
    uint64_t dev = 0, ino = 0;
    uint64_t links = 0;      // names the file has
    uint64_t size = 0;       // bytes
    uint64_t allocated = 0;  // bytes of disk it takes
    meta m;
    // What removing or renaming it would fail with because the file itself
    // refuses (immutable or append-only; read-only on Windows), or because
    // it is another's in a sticky directory, else 0.
    err noremove = 0, norename = 0;
    // A symbolic link looked at itself: where it points, as it says it,
    // for the operator (POSIX; empty where the system does not say, cut
    // where it is longer). Kept in the value itself, so that an info stays
    // a plain value to copy.
    char target[256] = {};
};

// The file system the current directory lies on.
struct fsinfo {
    uint64_t block = 4096;           // bytes of one allocation unit
    uint64_t free = 0;               // units this process may still take
    // Root's free units leave out those the file system keeps for root
    // alone, for it does not say which of them root may take here.
    bool rootshare = false;
    bool counted = true;             // false: the file system does not say (some FAT drivers)
    // It takes blocks of its own to map a file's blocks, beyond a few held
    // in the file's inode (ext2's indirect blocks, ext4's extent tree):
    // false for one that keeps its map elsewhere or in memory (tmpfs).
    bool mapped = true;
    uint64_t filelimit = UINT64_MAX; // the largest file this process may write
    uint64_t handles = UINT64_MAX;   // files this process may still hold open at once
    // The directory's sync holds one more of them while it lasts; false
    // where it does without when none is left.
    bool syncholds = true;
    uint64_t files = UINT64_MAX;     // files this process may still make (inodes), where it says
};

// How the console shows the bytes 128 to 255 of a text: as the characters
// of code page 437 in UTF-8, where the locale's character set (POSIX) or
// the console's output code page (Windows) is UTF-8; as they are, where a
// Windows console shows them in code page 437 itself; else not at all, so
// that they are written as escapes.
enum class charset { escaped, utf8, cp437 };

// A moment in local time, and how far that is east of UTC, in minutes.
struct stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int offset = 0;
};

// Every call below that touches the file system, by name: the test layer
// counts, fails and logs them by these, and knows which of them change
// anything on the disk.
enum class call {
    openr, create, read, write, reserve, trim, size, sync, close, lock, stat, chown, chmod, copyextra,
    getacl, setacl, whose,
    look, list, writable, remove, rename, replace, link, syncdir, chdir, fs,
    count_
};
constexpr int ncalls = (int)call::count_;
// The call's name ("openr", "write", ...).
const char* callname(call c);
// True for the calls that change the disk.
bool writes(call c);

class sys {
public:
    virtual ~sys() = default;

    // --- Files: open handles, each read or write at an absolute offset.
    // An existing file, for reading, opened without waiting (a FIFO cannot
    // hang us) and described in *i; through a link only where follow says
    // so. The caller looks first, so as to open only a regular file, and
    // closes anything else that it finds opened.
    virtual err openr(const char* name, bool follow, handle* h, info* i) = 0;
    // A new regular file, for writing. Fails when anything stands under the
    // name; a link there is never followed. On POSIX only its owner may read
    // it until chmod says otherwise; on Windows it has the rights the folder
    // gives a new file until copyextra gives it others.
    virtual err create(const char* name, handle* h) = 0;
    // Full transfers: short transfers and interruptions are looped over;
    // *got is less than n only at the end of the file.
    virtual err read(handle h, void* buf, size_t n, uint64_t off, size_t* got) = 0;
    virtual err write(handle h, const void* buf, size_t n, uint64_t off) = 0;
    // Takes the room for n bytes of the file from the disk now, its length
    // unchanged, so that a full disk shows before the first write rather
    // than in the middle; cause unsupported where the file system cannot.
    virtual err reserve(handle h, uint64_t n) = 0;
    // Gives back what was reserved past the file's length.
    virtual err trim(handle h) = 0;
    virtual err size(handle h, uint64_t* len) = 0;
    // Brings the file's data to stable storage.
    virtual err sync(handle h) = 0;
    // The handle is gone afterwards, whatever the result.
    virtual err close(handle h) = 0;
    // An exclusive lock on the whole file, held until the handle is closed.
    // Never waits: cause busy when another process holds one.
    virtual err lock(handle h) = 0;
    virtual err stat(handle h, info* i) = 0;
    // Gives the file an owner and a group (-1: leaves that one as it is).
    virtual err chown(handle h, int64_t uid, int64_t gid) = 0;
    // Gives the file permission bits (nothing where the system keeps none).
    virtual err chmod(handle h, uint32_t mode) = 0;
    // Copies what else guards or describes one file to another: extended
    // attributes, or a security descriptor (on POSIX the access control
    // list is setacl's). What this file system or this process cannot hold
    // is no failure: it is added to *lost (the extra bits below), and the
    // rest copied.
    virtual err copyextra(handle from, handle to, unsigned* lost) = 0;
    // The access control list of what the name leads to; no entries where
    // it has none, or the file system keeps none.
    virtual err getacl(const char* name, acl* a) = 0;
    // Gives the file exactly this access control list: no entries removes
    // the one it has, such as what a directory's default list gave it when
    // it was made. Nothing where the system keeps none.
    virtual err setacl(handle h, const acl& a) = 0;
    // Who holds the open file against the other accounts.
    virtual err whose(handle h, holder* o) = 0;

    // --- Names in the current directory.
    // follow: what the name leads to; else the name itself (a link is kind
    // link). A missing name is kind none and no error.
    virtual err look(const char* name, bool follow, info* i) = 0;
    // Every name in the current directory, as it is spelled there.
    virtual err list(std::vector<std::string>* names) = 0;
    // Whether the name may be written: a file (not read-only, on a file
    // system that is not, with the right to), or "." for the directory
    // itself (names may be made and removed in it).
    virtual err writable(const char* name) = 0;
    // Removes a file or a link, never a directory.
    virtual err remove(const char* name) = 0;
    // Refuses an existing new name, or says unsupported where the file
    // system cannot refuse one in the rename itself.
    virtual err rename(const char* from, const char* to) = 0;
    // Replaces what stands under the new name, in one step.
    virtual err replace(const char* from, const char* to) = 0;
    // A second name for a file; cause unsupported where the file system has
    // no links.
    virtual err link(const char* from, const char* to) = 0;
    // Makes the names made, removed and renamed in the current directory
    // durable.
    virtual err syncdir() = 0;
    virtual err chdir(const char* dir) = 0;
    virtual err fs(fsinfo* f) = 0;

    // --- Console.
    // Standard output and standard error, unbuffered, written whole. The
    // result tells whether the bytes got out.
    virtual err out(const char* s, size_t n) = 0;
    virtual err errout(const char* s, size_t n) = 0;
    // Where standard output is not the terminal that the key is read
    // from, the same text on that terminal too, so that a question reaches
    // the operator; else nothing.
    virtual void toterm(const char* s, size_t n) = 0;
    // One keystroke: its first byte (0..255), or -1 at the end of input.
    // On a terminal: keys typed before the call are discarded, the key is
    // read without echo and without Enter, the rest of a multi-byte key is
    // dropped, and the settings are restored on every path. After a stop
    // (Ctrl-Z) and a resume, question is shown anew and the key is waited
    // for again.
    virtual int key(const char* question) = 0;
    // True when the console window was opened for this program alone (a
    // double click on Windows), so that it closes when the program ends.
    virtual bool ownconsole() = 0;
    // How the console shows bytes past ASCII (charset), asked once.
    virtual charset shows() = 0;

    // --- Process.
    // Called first: makes sure descriptors 0, 1 and 2 exist (on the null
    // device) so that no file opened later becomes the console; makes a
    // write to a closed pipe or past a file size limit fail with an error
    // instead of ending the program.
    virtual void start() = 0;
    // Between hold and release the signals that end a program (interrupt,
    // terminate, hang-up, quit) wait, and take effect at release.
    virtual void hold() = 0;
    virtual void release() = 0;
    // What those signals say before they end the program (on Windows a
    // Ctrl-C or Ctrl-Break, which ends it with the status a Ctrl-C gives):
    // these bytes on standard error, copied, from now on; none at first.
    // Between hold and release, the ones given last before release.
    virtual void lastwords(const char* s, size_t n) = 0;
    virtual void today(int* year, int* month, int* day) = 0;
    // The local time now, to the minute, with its offset from UTC.
    virtual void clock(stamp* s) = 0;
    // The current directory, absolute; empty where the system cannot say.
    virtual std::string cwd() = 0;
    // True when permission bits stop nothing (root).
    virtual bool privileged() = 0;
    // Whether this process may give a file this owner, and this group.
    virtual void mayown(int64_t uid, int64_t gid, bool* owner, bool* group) = 0;
    // The name of a user (group false) or a group; its number where it has
    // none.
    virtual std::string account(int64_t id, bool group) = 0;
    // The groups a user is in, its own among them; false where the system
    // does not know the user.
    virtual bool groups(int64_t uid, std::vector<int64_t>* gids) = 0;
    // The accounts other than root in a group, by name: those whose own
    // group it is and those it lists. False where the system's account
    // sources may hold members that cannot be listed here (a directory
    // service), or the system does not say.
    virtual bool members(int64_t gid, std::vector<std::string>* names) = 0;
    // The user and group this process acts as.
    virtual void self(int64_t* uid, int64_t* gid) = 0;
    // The file system the current directory is on, as the mount table
    // names it (its type, "vfat", "fuseblk", "fuse.fusefat"), and bytes 3
    // to 10 of what it was mounted from, where that can be read (a volume's
    // boot sector names its format there; else empty). False where the
    // system keeps no such table.
    virtual bool mountof(std::string* type, std::string* volume) = 0;

    // --- Errors.
    virtual cause why(err e) = 0;
    // The system's words for e, without a final full stop or line end.
    virtual void words(err e, char* buf, size_t n) = 0;
    // The system's own code for a cause, as its calls would return it.
    virtual err code(cause c) = 0;
};

// This system's own.
sys& native();
// The one in use: native() unless set() put another in its place.
sys& get();
// Puts s in place (nullptr: native()); returns the one it replaces.
sys* set(sys* s);

// The program's arguments in UTF-8, for main() to pass on. Windows gives
// main() its arguments in the ANSI code page, which cannot spell every
// name: there they are taken from the command line as the system keeps it.
// Elsewhere main()'s own stand.
void arguments(int* argc, char*** argv);

// A system over another: every call that changes nothing on the disk goes
// to the one under it, each file system call first through on(), the one
// point where a system made over this one acts (the test layer fails and
// counts calls there). The calls that change the disk are left to the
// system made over it, each of which must decide what becomes of them: the
// check's must never pass one to the disk. A new one forgotten there is a
// compile error.
class wrapper : public sys {
public:
    explicit wrapper(sys& under) : t(under) {}

    err openr(const char* n, bool f, handle* h, info* i) override {
        if (err e = on(call::openr)) return e;
        return t.openr(n, f, h, i);
    }
    err read(handle h, void* b, size_t n, uint64_t o, size_t* g) override {
        if (err e = on(call::read)) return e;
        return t.read(h, b, n, o, g);
    }
    err size(handle h, uint64_t* l) override {
        if (err e = on(call::size)) return e;
        return t.size(h, l);
    }
    // A close that fails still gives the handle back, as on every system.
    err close(handle h) override {
        err e = on(call::close);
        err c = t.close(h);
        return e ? e : c;
    }
    err lock(handle h) override {
        if (err e = on(call::lock)) return e;
        return t.lock(h);
    }
    err stat(handle h, info* i) override {
        if (err e = on(call::stat)) return e;
        return t.stat(h, i);
    }
    err look(const char* n, bool f, info* i) override {
        if (err e = on(call::look)) return e;
        return t.look(n, f, i);
    }
    err list(std::vector<std::string>* names) override {
        if (err e = on(call::list)) return e;
        return t.list(names);
    }
    err writable(const char* n) override {
        if (err e = on(call::writable)) return e;
        return t.writable(n);
    }
    err chdir(const char* d) override {
        if (err e = on(call::chdir)) return e;
        return t.chdir(d);
    }
    err fs(fsinfo* f) override {
        if (err e = on(call::fs)) return e;
        return t.fs(f);
    }
    err getacl(const char* n, acl* a) override {
        if (err e = on(call::getacl)) return e;
        return t.getacl(n, a);
    }
    err whose(handle h, holder* o) override {
        if (err e = on(call::whose)) return e;
        return t.whose(h, o);
    }

    err out(const char* s, size_t n) override { return t.out(s, n); }
    err errout(const char* s, size_t n) override { return t.errout(s, n); }
    void toterm(const char* s, size_t n) override { t.toterm(s, n); }
    int key(const char* q) override { return t.key(q); }
    bool ownconsole() override { return t.ownconsole(); }
    charset shows() override { return t.shows(); }
    void start() override { t.start(); }
    void hold() override { t.hold(); }
    void release() override { t.release(); }
    void lastwords(const char* s, size_t n) override { t.lastwords(s, n); }
    void today(int* y, int* m, int* d) override { t.today(y, m, d); }
    void clock(stamp* s) override { t.clock(s); }
    std::string cwd() override { return t.cwd(); }
    bool privileged() override { return t.privileged(); }
    void mayown(int64_t uid, int64_t gid, bool* owner, bool* group) override { t.mayown(uid, gid, owner, group); }
    std::string account(int64_t id, bool group) override { return t.account(id, group); }
    bool groups(int64_t uid, std::vector<int64_t>* gids) override { return t.groups(uid, gids); }
    bool members(int64_t gid, std::vector<std::string>* names) override { return t.members(gid, names); }
    void self(int64_t* uid, int64_t* gid) override { t.self(uid, gid); }
    bool mountof(std::string* type, std::string* volume) override { return t.mountof(type, volume); }
    cause why(err e) override { return t.why(e); }
    void words(err e, char* b, size_t n) override { t.words(e, b, n); }
    err code(cause c) override { return t.code(c); }

protected:
    // Called before each file system call; a non-zero result fails the
    // call with that error, and the system under it is not asked.
    virtual err on(call) { return 0; }
    sys& t;
};

// Puts a system in place for a scope, and the one before it back after,
// however the scope is left.
class scope {
public:
    explicit scope(sys& s) : was(set(&s)) {}
    ~scope() { set(was); }
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;

private:
    sys* was;
};

}  // namespace os
