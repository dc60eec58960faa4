// The version 1.82 user record, beside its layout: the plain block of
// bytes and the operations a conversion builds one with.
#pragma once

#include "layout.h"
#include "platform.h"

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

}  // namespace kov
