// One program on one installation, what a clean run makes of it, and what
// must hold after any run, however it ended: the invariants that the fault,
// full-disk and crash tests check on the files left behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "inst.h"
#include "os.h"
#include "progs.h"

// What a test lays out, and the program it runs (with p->yes, so that no
// question is asked).
struct scene {
    const prog* p;
    std::function<void(const inst&)> lay;  // puts the installation's files
};

// What the laid files are, and what a clean run makes of them.
struct learned {
    std::string orig;       // USERS.KOV before
    std::string owner;      // and its permission bits and owner
    std::string oldold;     // USERS.OLD before, "<none>" when none
    std::string neubefore;  // USERS.NEW before
    std::string conv;       // USERS.KOV after a clean run
    std::string actions0;   // ACTIONS.KOV before, "<none>" when none
    std::string actions;    // ACTIONS.KOV after a clean run, "<none>" when none
    std::string actowner;   // and its permission bits and owner
};

learned learn(const scene& s);

// Two user files alike, but for the conversion dates when dated.
bool sameusers(const std::string& a, const std::string& b, bool dated);

// The invariants on the files and the console after a run that ended by
// itself (killed: after SIGKILL, the files only).
void check(const scene& s, const learned& l, const inst& d, const result& r, bool killed);

// Where the recovery is followed: a directory on the disk, or the file
// system in memory.
struct site {
    virtual ~site() = default;
    // Everything a later run can tell apart.
    virtual std::string state() = 0;
    // The program, cleanly, with these arguments.
    virtual result run(const args& a) = 0;
    virtual std::string get(const std::string& name) = 0;
    virtual bool has(const std::string& name) = 0;
    virtual void rename(const std::string& from, const std::string& to) = 0;
    virtual void remove(const std::string& name) = 0;
};

// A check of the recovery that failed: which, and what was seen.
using failing = std::function<void(const std::string& check, const std::string& detail)>;

// The README's recovery on the installation as it stands: the check, then
// the run; where the run refuses, the one thing its standard error says to
// do, and again. Every step but the last leaves the users where they were;
// it ends in the converted installation (conv and actions, the users and
// the list of a clean run; orig the old users), which a further run
// refuses.
void recover(const prog& p, site& s, const std::string& orig, const std::string& conv, const std::string& actions,
             const failing& fail);

// After a kill: the recovery in the same directory, each failed check a
// failure of the test.
void rerun(const scene& s, const learned& l, const inst& d);

scene kovlift_scene(int users);
scene kovhop_scene(int users);

// The file system calls that the test build faulty makes in a clean run on
// what lay puts in a fresh directory, in order; where written is given,
// beside each whether it closes a file the run wrote.
std::vector<os::call> calllog(const char* faulty, const std::function<void(const inst&)>& lay, const args& a = {},
                              std::vector<bool>* written = nullptr);
// The number (from 1) of the nth of them that is c; 0 when there is none.
long callno(const char* faulty, const std::function<void(const inst&)>& lay, os::call c, int nth,
            const args& a = {});

// Runs p's main in this process with the words a, on sys in place of the
// system; out and err are what fs's console and standard error got.
namespace seam {
class memfs;
}
result inprocess(seam::memfs& fs, os::sys& sys, const prog& p, const args& a);

// The system's words for an error the test layer names ("eio", "enoent",
// ...): what a program says on standard error for it.
std::string reasonof(const std::string& error);

// What a check's report foresees on standard error, line for line as the
// run would print it ("" where it foresees nothing).
std::string foreseen(const std::string& checkout);
// The message a run stopped with: the last failure line on its console
// ("" where it printed none).
std::string laststop(const std::string& out);
