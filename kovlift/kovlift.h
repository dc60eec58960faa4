// KOVLIFT's stages: the action list merge and the version 1.0x user
// conversion.
#pragma once

#include "text.h"
#include "userfile.h"

// Builds ACTIONS.KOV from ACTION.KOV and TALKTYPE.KOV, asking first when
// ACTIONS.KOV exists. Always returns; false when writing ACTIONS.KOV or
// reading a list failed (the merge stops there, with a message).
bool mergeactions();

// Converts the records of one open old list into five-line entries of the
// given kind, showing the counter after each. Returns the entries written,
// or -1 when writing to out failed (the list stops there).
int convlist(plat::file* out, plat::tin* src, const char* kind, size_t headw,
             size_t textw);

// Converts USERS.KOV into USERS.NEW and replaces it. Returns the exit
// status: 0, or 1 when a failure beyond a file that cannot be opened
// stopped it before anything was renamed.
int convusers();

// The width of one version 1.0x user record.
constexpr int oldsize = 787;

// Builds u from one version 1.0x record. False when the record is dropped
// (no shorttext or no longtext once trimmed); u is then not to be written.
bool convrec(const unsigned char* old, udat& u);

// Turns trailing whitespace (9 to 13 and 32) of a zero-terminated text
// into zero bytes.
void rtrim(unsigned char* s);
