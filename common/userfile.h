// The version 1.82 user file: its 2048-byte record, the operations on it,
// the work both converters share on the user files, from the examination
// of USERS.KOV to the replacement that puts the converted file in its
// place.
//
// Multi-byte numbers in a record are little-endian and are written byte by
// byte; nothing here depends on the host's byte order or struct layout.
#pragma once

#include <cstdint>

#include "platform.h"

// One user record, as a plain block of bytes. Every byte that nothing sets
// is zero.
struct udat {
    unsigned char b[2048];
};

// Offsets and widths of the fields of udat.
constexpr int usize = 2048;
constexpr int longtext = 0, longtext_w = 41;
constexpr int shorttext = 41, shorttext_w = 16;
constexpr int linetext = 72, linetext_w = 63;
constexpr int groups = 135, group_w = 196, ngroups = 4;
constexpr int label = 0, label_w = 11;           // from a group's start
constexpr int lines = 11, line_w = 61, nlines = 3;  // from a group's start
constexpr int convdate = 917;  // year (2 bytes), day, month
constexpr int mark = 925;

constexpr int ugroup(int g) { return groups + group_w * g; }
constexpr int ulabel(int g) { return ugroup(g) + label; }
constexpr int uline(int g, int k) { return ugroup(g) + lines + line_w * k; }

// Record numbers are 16-bit signed in the format: a user file holds at
// most this many records.
constexpr int umax = 32767;

// Sets bytes from..2047 to zero.
void uclear(udat& u, int from);
// Sets mark to '?'.
void umark(udat& u);
// Stores today's date, read anew at each call, in convdate.
void ustamp(udat& u);

// The messages of a conversion, whole: each program has its own set
// (KOVLIFT's end in "!!", KOVHOP's in "!").
struct utexts {
    const char* prog;        // the program's name, for the check report
    const char* noopen_kov;  // USERS.KOV cannot be opened
    const char* noopen_new;  // USERS.NEW cannot be created
    const char* noread_kov;  // a read of USERS.KOV failed
    const char* nowrite_new; // a write of USERS.NEW failed
    const char* inuse;       // another run holds the lock
    const char* samename;    // USERS.OLD is USERS.KOV under another name
    const char* already;     // USERS.KOV is in the version 1.82 layout
    const char* notold;      // USERS.KOV has the size of the other old version
    const char* toomany;     // over umax records
    const char* version;     // the old version's name, "1.0x" or "1.80wb"
};

// One conversion: USERS.KOV, open and locked from the examination to the
// end, and USERS.NEW while it is written.
struct uconv {
    const utexts* t = nullptr;
    int size = 0;                   // bytes in one old record
    plat::file* old = nullptr;      // USERS.KOV, for reading
    plat::file* neu = nullptr;      // USERS.NEW, for writing
    plat::err openerr = 0;          // why USERS.KOV could not be opened
    plat::info kov;                 // what USERS.KOV is: its identity, owner, rights
    uint64_t len = 0;               // USERS.KOV's length
    int count = 0;                  // whole old records in USERS.KOV
    const char* refusal = nullptr;  // the message the examination refuses with
    plat::err refuse_err = 0;       // and the system's reason, when it had one
    const char* rule = nullptr;     // the layout rule that matched, in words
    bool forced = false;            // and --force set it aside
    int status = 0;                 // the exit status once a call has failed
};

// Opens and locks USERS.KOV and examines it before anything is written.
// False when the run must not go on: c.refusal is then the message to
// print (urefuse prints it). A USERS.KOV that cannot be opened is no
// refusal here: ubegin reports it, where each program's console has it.
// force sets aside the layout rules (never the lock, a second name or
// the limit).
bool uexamine(uconv& c, int size, const utexts& t, bool force);
// Prints the refusal, with its reason on standard error; returns 1, the
// status to end with.
int urefuse(uconv& c);

// Each of the calls below returns false when the conversion must stop. It
// has then reported why, closed every user file it had open and set
// c.status to 1. After a failure past the opening it has also removed the
// incomplete USERS.NEW; nothing has been renamed, so USERS.KOV and
// USERS.OLD stay exactly as they were.

// Reports a USERS.KOV that could not be opened, or creates USERS.NEW
// afresh with USERS.KOV's owner and permission bits.
bool ubegin(uconv& c);
// Reads old record i into rec (c.size bytes).
bool uread(uconv& c, int i, unsigned char* rec);
// Writes u as record n of USERS.NEW.
bool uwrite(uconv& c, int n, const udat& u);
// Brings USERS.NEW to stable storage and closes it.
bool uclose(uconv& c);

// The count line once both user files are closed.
void ucounted(int n);

// Keeps USERS.KOV as USERS.OLD, gives USERS.NEW the name USERS.KOV and
// prints the closing message. Every step runs whatever the one before
// gave; the signals that end a program wait until the last is done.
// Returns the exit status: 0 when both renames were done, else 1.
int ureplace();
// The closing line after a rename that failed.
extern const char* const unotdone;
// Closes USERS.KOV, which gives up the lock.
void uend(uconv& c);

// The check report's opening: what USERS.KOV is, and why the examination
// refused it. Returns the message the run would stop with, or nullptr.
const char* ureport(const uconv& c);
// The lines of the check report that both programs share: what else
// stands in the directory and whether the run can write there. need: the
// bytes the run would write. Returns the message the run would stop with,
// or nullptr.
const char* ucheck(const uconv& c, uint64_t need);
// Prints a text of a record for the operator: printable bytes as they
// are, others escaped.
void ushow(const unsigned char* s, int width);
// The report's last line: the run would succeed, or stop with stop.
void uverdict(const char* stop);
