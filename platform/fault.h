// The fault seam of the test build. There, every file system call of the
// layer counts itself, and the Nth can be made to fail with a chosen error
// or to kill the process on the spot (a crash at a chosen moment). In every
// other build hit() is a constant false and costs nothing.
#pragma once

namespace fault {
#ifdef KOV_FAULTS
bool hit();
#else
constexpr bool hit() { return false; }
#endif
}  // namespace fault
