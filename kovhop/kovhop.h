// KOVHOP's one stage: the version 1.80wb user conversion.
#pragma once

#include "options.h"
#include "userfile.h"

// KOVHOP's messages of the user conversion.
extern const utexts hoptexts;

// The width of one version 1.80wb user record.
constexpr int hopsize = 1024;

// Converts the 1024-byte records of the examined USERS.KOV into USERS.NEW
// and replaces it. Returns the exit status: 0 when all was done, else 1.
int convhop(uconv& c);

// --check: the report; returns 0 when the run would succeed, else 1.
int checkhop(uconv& c);
