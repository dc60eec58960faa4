// KOVHOP's one stage, the version 1.80wb user conversion, and what it
// makes of a version 1.80wb user record.
#pragma once

#include "program.h"
#include "userfile.h"

namespace kov {

// The program: the options, then the stage. Returns the exit status.
int kovhop_main(int argc, char** argv);

// A run: the examination, the conversion and the replacement, noted in j.
// The check runs it too, with its writes held back. Returns the exit
// status.
int hoprun(const opts& o, journal& j);

// Builds u from one version 1.80wb record: its bytes at their own
// offsets, the mark, zero from byte 1024. Every record is kept.
bool hoprec(const unsigned char* old, udat& u);

// What KOVHOP makes of a version 1.80wb record.
extern const converter hopper;

}  // namespace kov
