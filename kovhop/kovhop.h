// KOVHOP's one stage, the version 1.80wb user conversion (its row:
// common/v180wb.cpp).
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

}  // namespace kov
