// The version 1.82 user file: its 2048-byte record, the operations on it,
// and the stage both converters share, from USERS.NEW made afresh to the
// replacement that puts it in place of USERS.KOV.
#pragma once

#include <cstdint>

#include "journal.h"
#include "layout.h"
#include "platform.h"
#include "record.h"

namespace kov {

// One user record, as a plain block of bytes. Every byte that nothing sets
// is zero.
struct udat {
    unsigned char b[v182::size];
};

// Sets bytes from..2047 to zero.
void uclear(udat& u, int from);
// Sets mark to '?'.
void umark(udat& u);
// Stores today's date, read anew at each call, in convdate.
void ustamp(udat& u);
// Writes u as record n of USERS.NEW, at byte n × 2048.
plat::err uwrite(plat::file& neu, int n, const udat& u);

// Turns trailing whitespace (9 to 13 and 32) of a zero-terminated text
// into zero bytes.
void rtrim(unsigned char* s);
// Moves one text of an old record into its slot of u, and trims it there.
// A text too long for the slot keeps slot - 1 bytes, so that the slot
// still ends in a zero byte.
void umove(const unsigned char* old, field from, udat& u, field to);
// Whether umove would cut the text.
bool ucut(const unsigned char* old, field from, field to);
// The two texts that make a user, from an old record of this size into
// their slots of u: from version 1.0x moved and trimmed, and false when
// either is empty then, for such a record is dropped; from version 1.80wb
// as they stand, for no record is.
bool utexts(const unsigned char* old, int size, udat& u);

// What one converter makes of the old records, and how its stage shows
// it: the two programs differ in nothing else, and each field says why.
struct converter {
    int size;  // bytes of one old record
    // Builds u from one old record; false when the record is dropped, and
    // u is then not to be written.
    bool (*conv)(const unsigned char* old, udat& u);
    // Notes in j what the conversion of a record cuts or drops (nullptr
    // where it can do neither).
    void (*note)(const unsigned char* old, int record, bool kept, journal& j);
    bool dated;           // its records carry the day of the conversion
    const char* opening;  // the stage's opening text, ending in the counter's field
    // Where the opening stands: before USERS.NEW is made, so that a
    // failure to make it is told below it, as KOVLIFT's conversion follows
    // on the merge's last line; or after, as KOVHOP's follows the banner,
    // where a USERS.NEW that cannot be made is told in its place.
    bool openfirst;
    // What the counter shows after each record: the count of records
    // written (1), or the index of the record just written (0).
    int counterbase;
    // Records may be dropped, so that the room for all of them is more than
    // the conversion needs, and a disk without it may hold the run still.
    bool drops;
};

// The user file stage: converts the examined USERS.KOV (kov, open and
// locked since the examination; the verdict in j) record by record into
// USERS.NEW, prints the count line and replaces the user file (ureplace).
// What each record loses is noted in j. Returns the exit status: 0 when
// all was done, else 1, having said why.
int convusers(const converter& cv, plat::file& kov, journal& j, const placer& place = {});

}  // namespace kov
