// --check: the run itself, with the dry system of dry.h in the system's
// place, then a report of what it found and would have done. The check
// and the run cannot drift apart: there is one code path, and only where
// its writes go differs.
#pragma once

#include <cstdint>
#include <string>

#include "journal.h"
#include "options.h"

namespace kov {

// The stages of a run, noted in j; returns the exit status.
using stages = int (*)(const opts& o, journal& j);

// Runs the stages with their writes held back (the overwrite question
// answered Y, as --yes does), and prints the report. Returns the exit
// status the run would have: 0 when it would succeed, else 1.
int checkrun(const tool& t, opts o, stages run);

// n bytes in the unit a person reads: "512 bytes", "1.5 KiB", "80.3 GiB".
std::string human(uint64_t n);

}  // namespace kov
