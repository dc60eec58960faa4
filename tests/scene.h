// What must hold after any run, however it ended: the invariants that the
// fault, full-disk and crash tests check on the files left behind.
#pragma once

#include <functional>
#include <string>

#include "inst.h"

// One program on one installation, and what a clean run makes of it.
struct scene {
    const char* clean;   // the program
    const char* faulty;  // the same with the test layer in the system's place
    std::function<void(const inst&)> lay;  // puts the installation's files
    std::string bang;    // "!!" for kovlift, "!" for kovhop
    bool dated;          // records carry the day of the conversion
    args flags;          // the run's arguments

    // Filled by learn() from the laid files and a clean run.
    std::string orig;       // USERS.KOV before
    std::string owner;      // and its permission bits and owner
    std::string oldold;     // USERS.OLD before, "" when none
    std::string neubefore;  // USERS.NEW before, as content() gives it
    std::string conv;       // USERS.KOV after a clean run
    std::string actions0;   // ACTIONS.KOV before, "" when none
    std::string actions;    // ACTIONS.KOV after a clean run, "" when none
    std::string actowner;   // and its permission bits and owner
};

void learn(scene& s);

// What a file holds, or "<none>"; a directory reads as "<dir>".
std::string content(const inst& d, const std::string& name);

// Two user files alike, but for the conversion dates when dated.
bool sameusers(const std::string& a, const std::string& b, bool dated);

// The invariants on the files and the console after a run that ended by
// itself (killed: after SIGKILL, the files only).
void check(const scene& s, const inst& d, const result& r, bool killed);

// After a kill: runs the clean program again in the same directory and
// checks that it finishes the job, refuses a file that is converted
// already, or, where the kill fell between the two renames, changes
// nothing and leaves the files for the recovery by hand.
void rerun(const scene& s, const inst& d);

scene kovlift_scene(int users);
scene kovhop_scene(int users);

// A version 1.0x record with its two required texts (or without
// longtext), and a 1.80wb record whose bytes all differ from its
// neighbours'.
std::string v10x_user(int i, bool usable);
std::string v180wb_user(int i);

// The number (from 1) of the nth call named call (a name of the faults
// layer: "pread", "pwrite", ...) that the test build faulty makes in a
// clean run on what lay puts in a fresh directory; 0 when there is none.
long callno(const char* faulty, const std::function<void(const inst&)>& lay, const std::string& call, int nth,
            const args& a = {});

// The system's words for an error the test layer names ("eio", "enoent",
// ...): what a program says on standard error for it.
std::string reasonof(const std::string& error);
