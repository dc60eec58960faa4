// The version 1.82 user file: its 2048-byte record, the operations on it,
// the work both converters share on the open user files, and the
// replacement that puts the converted file in the old one's place.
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
// Where ustamp takes the date from; a test may point it elsewhere.
extern void (*udate)(int* year, int* month, int* day);

// The two open user files of a conversion, owned by the converter.
struct uconv {
    plat::file* old;   // USERS.KOV, for reading
    plat::file* neu;   // USERS.NEW, for writing
    int size;          // bytes in one old record
    int count;         // whole old records in USERS.KOV
    const char* bang;  // the end of every message: "!!" or "!"
    int status;        // the exit status once a call below has failed
};

// Each of the calls below returns false when the conversion must stop. It
// has then reported why, closed every user file it had open and set
// c.status to the status the program ends with: 0 for the two files that
// cannot be opened, 1 for every failure beyond them. After a failure past
// the opening it has also removed the incomplete USERS.NEW; nothing has
// been renamed, so USERS.KOV and USERS.OLD stay exactly as they were.

// Opens USERS.KOV, counts its records of the given size and opens (creates
// or empties) USERS.NEW. A USERS.KOV of more than umax records is refused
// before USERS.NEW is touched.
bool uopen(uconv& c, int size, const char* bang);
// Reads old record i into rec (c.size bytes).
bool uread(uconv& c, int i, unsigned char* rec);
// Writes u as record n of USERS.NEW.
bool uwrite(uconv& c, int n, const udat& u);
// Closes USERS.KOV, brings USERS.NEW to stable storage and closes it.
bool uclose(uconv& c);
// The progress counter after a record.
void ucount(int n);

// Keeps USERS.KOV as USERS.OLD, gives USERS.NEW the name USERS.KOV and
// prints the closing message. Every step runs whatever the one before gave.
void ureplace();
