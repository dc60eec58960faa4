// Only in the test build (KOV_FAULTS). Driven by two variables:
//   KOV_FAULT=N[:E]    call N (from 1) fails with errno E (default EIO);
//                      E "kill" sends the process SIGKILL at that call
//   KOV_FAULT_LOG=F    at exit, the number of calls is written to F
#include "fault.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fault {

namespace {
long calls = 0;
long at = -1;
int err = EIO;
bool killing = false;
bool ready = false;

void report() {
    const char* log = std::getenv("KOV_FAULT_LOG");
    if (!log) return;
    if (FILE* f = std::fopen(log, "w")) {
        std::fprintf(f, "%ld\n", calls);
        std::fclose(f);
    }
}

void setup() {
    ready = true;
    std::atexit(report);
    const char* setting = std::getenv("KOV_FAULT");
    if (!setting) return;
    at = std::strtol(setting, nullptr, 10);
    const char* colon = std::strchr(setting, ':');
    if (!colon) return;
    if (std::strcmp(colon + 1, "kill") == 0)
        killing = true;
    else
        err = std::atoi(colon + 1);
}
}  // namespace

bool hit() {
    if (!ready) setup();
    if (++calls != at) return false;
    if (killing) {
#ifdef SIGKILL
        std::raise(SIGKILL);
#else
        std::_Exit(128 + 9);  // as abrupt: no flush, no exit handlers
#endif
    }
    errno = err;
    return true;
}

}  // namespace fault
