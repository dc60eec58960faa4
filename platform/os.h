// Every call into the operating system, behind one interface: files, names,
// the console, the key, signals and the date. posix.cpp and windows.cpp
// each supply it for their system; nothing else in the project includes a
// system header. The portable code of the platform layer (platform.h) is
// written against this alone, and so a test can put a wrapper in its place
// that forwards every call and fails, kills or fakes any one of them
// (tests/seam/seam.h).
//
// Errors are values: every call that can fail returns an err, 0 on
// success, else the system's own code (errno, or GetLastError on Windows),
// which cause() sorts and text() words. A failed call changes nothing the
// caller relies on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

using handle = intptr_t;
constexpr handle none = -1;
using err = int;
// The layer's own error, below 0 where the system's codes never are: a
// name that leads to something other than a regular file.
constexpr err notregular = -1;
// And: the name is taken (where the system itself did not say so).
constexpr err taken = -2;

// What the portable code must tell apart in an error.
enum class cause {
    other,
    missing,      // no such file
    exists,       // the name is taken
    unsupported,  // this file system cannot do it at all
    busy,         // a lock held by another process
};

// What stands under a name.
enum class kind { none, file, dir, link, other };

// The owner, group and permission bits of a file (all 0 on Windows, which
// keeps a new file's inherited access rights instead).
struct meta {
    uint32_t mode = 0;
    int64_t uid = -1, gid = -1;
};

// What a name leads to. id tells two names of one file apart from two
// files; meta is set for a regular file only.
struct info {
    kind k = kind::none;
    uint64_t dev = 0, ino = 0;
    meta m;
};

class sys {
public:
    virtual ~sys() = default;

    // --- Files: open handles, each read or write at an absolute offset.
    // An existing regular file, for reading, reached directly or through a
    // link. Anything else (a directory, a FIFO, a device) fails; opening
    // never waits.
    virtual err openr(const char* name, handle* h) = 0;
    // A new regular file, for writing, readable by its owner only until
    // setmeta says otherwise. Fails when anything stands under the name; a
    // link there is never followed.
    virtual err create(const char* name, handle* h) = 0;
    // Full transfers: short transfers and interruptions are looped over;
    // *got is less than n only at the end of the file.
    virtual err pread(handle h, void* buf, size_t n, uint64_t off, size_t* got) = 0;
    virtual err pwrite(handle h, const void* buf, size_t n, uint64_t off) = 0;
    virtual err size(handle h, uint64_t* len) = 0;
    // Brings the file's data to stable storage.
    virtual err fsync(handle h) = 0;
    // The handle is gone afterwards, whatever the result.
    virtual err close(handle h) = 0;
    // An exclusive lock on the whole file, held until the handle is closed.
    // Never waits: cause busy when another process holds one.
    virtual err lock(handle h) = 0;
    virtual err stat(handle h, info* i) = 0;
    // Gives the file the owner and group (where the process may; not being
    // allowed is no error), then the permission bits.
    virtual err setmeta(handle h, const meta& m) = 0;

    // --- Names in the current directory.
    // follow: what the name leads to; else the name itself (a link is kind
    // link). A missing name is kind none and no error.
    virtual err look(const char* name, bool follow, info* i) = 0;
    // Whether the file under the name may be written (a read-only file, a
    // read-only file system, no right to).
    virtual err writable(const char* name) = 0;
    // Removes a file or a link, never a directory.
    virtual err unlink(const char* name) = 0;
    // replace false: refuses an existing new name, or says unsupported
    // where the file system cannot refuse. replace true: replaces it in one
    // step.
    virtual err rename(const char* from, const char* to, bool replace) = 0;
    // A second name for a file; cause unsupported where the file system has
    // no links.
    virtual err link(const char* from, const char* to) = 0;
    // Makes the renames done in the current directory durable.
    virtual err syncdir() = 0;
    virtual err chdir(const char* dir) = 0;
    // Free bytes on the current directory's file system for this user.
    virtual err space(uint64_t* avail) = 0;

    // --- Console.
    // Standard output and standard error, unbuffered; failures are dropped
    // (there is nowhere to tell them).
    virtual void out(const char* s, size_t n) = 0;
    virtual void errout(const char* s, size_t n) = 0;
    // One keystroke: its first byte (0..255), or -1 at the end of input.
    // On a terminal: keys typed before the call are discarded, the key is
    // read without echo and without Enter, the rest of a multi-byte key is
    // dropped, and the settings are restored on every path. After a stop
    // (Ctrl-Z) and a resume, again is printed and the key is waited for anew.
    virtual int key(const char* again) = 0;
    // True when the console window was opened for this program alone (a
    // double click on Windows), so that it closes when the program ends.
    virtual bool ownconsole() = 0;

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
    virtual void today(int* year, int* month, int* day) = 0;

    // --- Errors.
    virtual cause why(err e) = 0;
    // The system's words for e, without a final full stop or line end.
    virtual void text(err e, char* buf, size_t n) = 0;
};

// This system's own.
sys& native();
// The one in use: native() unless set() put another in its place.
sys& get();
void set(sys* s);

}  // namespace os
