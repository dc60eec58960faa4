// The version 1.82 user file: its 2048-byte record, the operations on it,
// and the stage both converters share, from USERS.NEW made afresh to the
// replacement that puts it in place of USERS.KOV.
#pragma once

#include <cstdint>

#include "journal.h"
#include "layout.h"
#include "platform.h"
#include "record.h"
#include "versions.h"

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

// The user file stage: converts the examined USERS.KOV (kov, open and
// locked since the examination; the verdict in j), a file of version cv,
// record by record into USERS.NEW, prints the count line and replaces the
// user file (ureplace). What each record loses is noted in j. Returns the exit status: 0 when
// all was done, else 1, having said why.
int convusers(const version& cv, plat::file& kov, journal& j, const placer& place = {});

}  // namespace kov
