// Linked into the fault builds of the programs (kovlift_faults,
// kovhop_faults) only: before main runs, the faults layer takes the place
// of the system, set up from the environment.
#include "seam.h"

namespace {
struct install {
    install() { seam::fromenv(); }
} now;
}  // namespace
