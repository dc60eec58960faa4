// KOVHOP's one stage: the version 1.80wb user conversion.
#pragma once

// Converts the 1024-byte records of USERS.KOV into USERS.NEW and replaces
// it. Returns the exit status: 0, or 1 when a failure beyond a file that
// cannot be opened stopped it before anything was renamed.
int convhop();
