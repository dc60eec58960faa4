// What the programs use of the system: portable code over the system
// interface of os.h, the same on every system.
//
// Every call that can fail returns an err: 0 on success, else the system's
// code, which words() puts in words. A failed call changes nothing the
// caller relies on. Nothing here prints an error on its own; the caller
// owns every message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os.h"

// printf-style checking of the formats below. mingw-w64's C++ takes the
// C99 printf (libstdc++ asks for it), which GCC knows as gnu_printf; plain
// printf there would check them against Microsoft's, which has no %zu.
#ifdef __MINGW_PRINTF_FORMAT
#define KOV_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define KOV_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

namespace plat {

// A table of rows, one for each kind of an enum from first to count, in
// the enum's order: what the static_asserts beside the tables hold.
template <class Row, class Kind, size_t N>
constexpr bool inorder(const Row (&rows)[N], Kind Row::*kind, int first, int count) {
    int i = first;
    for (const Row& r : rows)
        if ((int)(r.*kind) != i++) return false;
    return i == count;
}

using err = os::err;
using os::cause;
using os::fsinfo;
using os::info;
using os::kind;
using os::meta;

// The layer's own error, below 0 where the systems' codes never are: a
// name that leads to something other than a regular file (a FIFO, a
// device). Only this layer makes it, and only this layer words it.
constexpr err notregular = -1;
// A symbolic link that leads to nothing.
constexpr err dangling = -3;
// A file that was not the one under the name a moment before it was opened.
constexpr err moved = -4;
// A write that the file system refused as though it were a matter of
// rights (a FAT driver through FUSE says EPERM), on a disk with no room
// left: a full disk, told as one, with the system's own words after.
// full(e) is below every other code; fullsaid() gives e back.
constexpr err fullbase = -1000000;
constexpr err full(err e) { return fullbase - e; }
constexpr err fullsaid(err e) { return fullbase - e; }

// What kind of failure e is.
cause why(err e);
// e in words, without a final full stop.
void words(err e, char* buf, size_t n);
// The system's own code for a kind of failure.
err code(cause c);

// What a new file could not be given of the file it takes the place of,
// for the file system or this process cannot hold it: no failure, but
// worth a word.
struct lost {
    bool owner = false, group = false, mode = false;
    unsigned extra = 0;  // os::extra bits
    bool any() const { return owner || group || mode || extra; }
    // "its owner, its group and its permission bits"
    std::string words() const;
};

// --- Rights (rights.cpp) -----------------------------------------------------

// What guards a file: its owner, group and permission bits, and its access
// control list.
struct rights {
    meta m;
    os::acl a;
};
// The rights of name, i being what stat or look found there.
err rightsof(const char* name, const info& i, rights* r);

// One account, as rights speak of it.
struct account {
    enum { owner, user, group, others } kind;
    int64_t id = -1;
    // A group's members other than root, as far as the system lists them;
    // more: it may have others that cannot be listed.
    std::vector<std::string> members = {};
    bool more = false;
    static std::string name(const account& a);  // "kov", "staff", or the number
};

// A file whose bytes go into a new one, by the name to tell it by.
struct source {
    std::string name;
    rights r;
};
// The rights of a new file that holds bytes of sources, after its model:
// the model's owner, group, bits and list, less each read right that one
// of the sources does not give the same account, so that no account reads
// the new file that could not read what it holds; the model's owner too
// (uid -1: the file stays the running account's). Each right taken away is
// added to *taken in words, with the source that lacked it.
rights narrowed(const rights& model, const std::vector<source>& sources, std::vector<std::string>* taken);

// The accounts other than root that may make and remove names in a
// directory of these rights: its owner, a group that has a member other
// than root or may have one the system cannot list (root's own too; any
// owning group where no list can be read), a named entry of its list,
// others.
std::vector<account> changers(const rights& dir);

// Where the current directory's file system takes its owners and bits
// from how it was mounted (FAT, exFAT, NTFS), so that chmod changes
// nothing: whether its driver takes umask=, uid= and gid= (options), or
// not or cannot be told (untold), with the running account's ids for them.
struct mountrights {
    enum { no, options, untold } kind = no;
    int64_t uid = -1, gid = -1;
};
mountrights frommount();

// The same owner, group, bits and list.
bool samerights(const rights& a, const rights& b);

class file;
// Whether an account other than this process's own and the system's (root;
// on Windows the Administrators) may change the open file f, which stood
// under name: its owner is another's, its file system keeps no owners, or
// its rights let another account write it, as the system decides it (the
// bits and the access list together; in a build that reads no lists, the
// bits alone; on Windows, its security descriptor).
err othersmaychange(const char* name, file& f, bool* may);

// r without the rights of its owning group: for a file that is given r
// and cannot be given its group.
rights withoutgroup(const rights& r);

// --- Console (console.cpp) ---------------------------------------------------

// Writes to standard output at once: nothing is held back, so a question
// stands on the screen before its key is read and a counter moves while its
// stage runs.
void say(const char* s);
void sayn(const char* s, size_t n);
// printf-style, same guarantee. Output longer than 255 bytes is cut.
void sayf(const char* fmt, ...) KOV_PRINTF(1, 2);
// The first error a write to standard output met, 0 when all got out.
err said();
// The progress counter after an entry: "\b\b\b\b\b%-5i".
void count(int n);
// The text on the terminal the key is read from, where standard output is
// not that terminal (os::sys::toterm).
void toterm(const char* s);

// Diagnostics on standard error, each one line that begins with the
// program's name, as set once by the program, and the directory it works
// in when it was named on the command line ("kovlift: /srv/kov: ...").
void program(const char* name);
void workdir(const char* dir);
// "PROG: NAME: words"
void tell(const char* name, err e);
// "PROG: " and the text
void note(const char* fmt, ...) KOV_PRINTF(1, 2);
// The text alone, as one line.
void errline(const char* fmt, ...) KOV_PRINTF(1, 2);
// What an interrupt (or a terminate, hang-up or quit signal) says on
// standard error before it ends the program, from now on: one line, "PROG: "
// and the text, headed as note()'s are.
void interrupted(const std::string& text);

// One keystroke, as os::sys::key: its first byte, or -1 at the end of input.
// question is shown anew when the program was stopped and resumed at the key.
int key(const char* question);
// True when the console window closes as the program ends (Windows).
bool ownconsole();
// How the console shows bytes past ASCII (os::charset), as this system says.
using charset = os::charset;
charset shows();
// The operator's shell commands that give a file another name: where the
// name is free, and in the place of another file.
#ifdef _WIN32
inline constexpr const char *movecommand = "ren", *moveovercommand = "move /y";
#else
inline constexpr const char *movecommand = "mv", *moveovercommand = "mv";
#endif
// The end of a program's --help, where its manual is read: man here; on
// Windows, which has no man, the text page the .zip holds beside it.
#ifdef _WIN32
#define KOV_MANUAL(prog) "Manual: " prog ".txt, beside " prog ".exe\n"
#else
#define KOV_MANUAL(prog) "Manual: man " prog "\n"
#endif

// --- Process -----------------------------------------------------------------

// First of all: the standard descriptors exist, a closed pipe cannot kill.
void start();
// The signals that end a program wait between hold and release.
void hold();
void release();
err chdir(const char* dir);
// The current local date.
void today(int* year, int* month, int* day);
// The local time now, with its offset from UTC.
using stamp = os::stamp;
stamp now();
// The current directory, absolute; empty where the system cannot say.
std::string cwd();
// True when permission bits stop nothing.
bool privileged();

// --- Names (names.cpp) -------------------------------------------------------

// True when the name exists in any form: a file, a directory, a link; and
// where that cannot be told, for the question is then asked rather than a
// file replaced unasked.
bool exists(const char* name);
// What stands under the name (follow false) or what it leads to: 0 and
// kind::none where nothing does, the error where the system cannot tell.
err look(const char* name, bool follow, info* i);
// The same as one of three answers, so that a caller says what it does
// where the system cannot tell (*why then says why): there, with i, or
// absent (POSIX: ENOENT, ENOTDIR; Windows: no such file or path).
enum class seen { there, absent, untold };
seen lookat(const char* name, bool follow, info* i, err* why);
// Whether the file under the name may be written; "." for the directory.
err writable(const char* name);
// Deletes a file or a link. Never removes a directory.
err remove(const char* name);
// Gives a file a new name. Never replaces: fails, with nothing changed,
// when the new name exists or the old one is missing.
err rename(const char* from, const char* to);
// Gives a file a new name in one step, replacing what stood there.
err replace(const char* from, const char* to);
// Makes the names made, removed and renamed in the current directory
// durable.
err syncdir();
// The file system the current directory lies on.
err fs(fsinfo* f);
// Every name in the current directory, as it is spelled there.
err list(std::vector<std::string>* names);

// --- Files (file.cpp) --------------------------------------------------------

// An open file with its own position. Reads and writes are buffered inside
// the layer; a write failure shows at the latest in sync() or close(). A
// file still open when it goes is closed without a word: close() is the
// one that says whether everything written got out.
class file {
public:
    file() = default;
    ~file();
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    // An existing regular file, for reading, bytes as they stand, reached
    // directly or through a link. Anything else under the name (a
    // directory, a FIFO, a device, a link to nothing) fails without being
    // opened, and so does a file that is not, once opened, the one that
    // stood there.
    err openr(const char* name);
    // A file made anew, for writing: whatever stands under the name (a
    // file, a link, another name of some file) is removed first, never
    // followed. A directory there fails.
    err anew(const char* name);
    bool open() const { return b != nullptr; }

    // Moves the position.
    err seek(uint64_t pos);
    // Reads up to n bytes at the position; *got says how many came. Fewer
    // than n only at the end of the data.
    err read(void* buf, size_t n, size_t* got);
    // Writes n bytes at the position.
    err write(const void* buf, size_t n);
    // The file's length in bytes (64 bits, so a huge file is never mistaken
    // for a small one).
    err size(uint64_t* len);
    // Takes the room for n bytes now, the length unchanged, so that a full
    // disk shows here rather than in the middle of the writes; nothing, and
    // no failure, where the file system cannot.
    err reserve(uint64_t n);
    // Writes out what is buffered and gives back the room reserved past the
    // file's length.
    err trim();
    // An exclusive lock, taken without waiting and held until close: cause
    // busy when another process holds it.
    err lock();
    // What the file is: its identity, owner and permission bits.
    err stat(info* i);
    // Who holds it against the other accounts (os::sys::whose).
    err whose(os::holder* o);
    // Gives the file the owner, group, permission bits and access control
    // list of r, and the extended attributes of from (when it is open): as
    // much of them as this file system and this process can hold. Where the
    // owner cannot be set, the group is set on its own. What cannot be held
    // is no failure (newfile::inherit tells what came of it); any other
    // error is returned.
    err inherit(const rights& r, file* from, unsigned* lostextra);
    // Writes out everything buffered and brings the data to stable storage.
    err sync();
    // Writes out everything buffered and closes. The file is closed
    // afterwards, whatever the result; a file not open is no error.
    err close();
    // Closes without writing out what is still buffered, and without a
    // word: for a file that is given up.
    void abandon();

private:
    struct buffer;
    err flush();
    buffer* b = nullptr;
};

// A file this run makes under a name: made anew, and removed again when it
// goes unless the run kept it, so that a run that stops leaves no part of
// it behind.
class newfile {
public:
    newfile() = default;
    ~newfile() { discard(); }
    newfile(const newfile&) = delete;
    newfile& operator=(const newfile&) = delete;

    // Makes it under name, as file::anew does.
    err make(const char* name);
    // Gives it the rights r (file::inherit), and in *l what it has not got
    // of them once it has been given them: what the file, looked at again,
    // shows otherwise, so that a file system that keeps no owners or bits
    // warns of nothing where the model shows none either.
    err inherit(const rights& r, file* from, lost* l);
    // Gives it a new name, as plat::rename does: the name it is removed
    // under, if it comes to that.
    err rename(const char* to);
    // It goes by this name now, which another call gave it.
    void renamed(const char* to) { name = to; }
    // Puts it, written whole and synced, in the place of the file to, in one
    // step, and makes that durable: from then on it is that file, and is
    // kept whatever follows, a failure to make it durable too (pending()
    // is false once it is in place).
    err replaceover(const char* to);
    // Whether it is there to be put in place: made, and neither given up
    // nor kept yet.
    bool pending() const { return name != nullptr; }
    // Gives it up now: closed, and removed.
    void discard();
    // It stays: nothing removes it any more.
    void keep() { name = nullptr; }

    file f;

private:
    const char* name = nullptr;  // while it is to be removed
};

}  // namespace plat
