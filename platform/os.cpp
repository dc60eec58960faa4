/*
 * Holds the process-wide choice of system that callers of get() work through, and a table giving
 * each file system call its name and whether it changes the disk.
 */
#include <type_traits>

#include "winsys.h"

namespace os {

// Every call of sys declared by the Windows system, in every build.
static_assert(!std::is_abstract_v<windows>, "windows declares every call of os::sys");

namespace {

// Null stands for native(), so get() works before any set(). The pointer owns nothing: a system
// put here must outlive its use.
sys* current = nullptr;

struct named {
    call c;
    const char* name;
    bool writes;
};

// In the order of the enum: the static_assert below holds it there.
constexpr named calls[] = {
    {call::openr, "openr", false},     {call::create, "create", true},   {call::read, "read", false},
    {call::write, "write", true},      {call::reserve, "reserve", true}, {call::trim, "trim", true},
    {call::size, "size", false},       {call::sync, "sync", true},       {call::close, "close", false},
    {call::lock, "lock", false},       {call::stat, "stat", false},      {call::chown, "chown", true},
    {call::chmod, "chmod", true},      {call::copyextra, "copyextra", true},
    {call::getacl, "getacl", false},   {call::setacl, "setacl", true},   {call::whose, "whose", false},
    {call::look, "look", false},       {call::list, "list", false},      {call::writable, "writable", false},
    {call::remove, "remove", true},    {call::rename, "rename", true},   {call::replace, "replace", true},
    {call::link, "link", true},        {call::syncdir, "syncdir", true}, {call::chdir, "chdir", false},
    {call::fs, "fs", false},
};

constexpr bool inorder() {
    int i = 0;
    for (const named& n : calls)
        if ((int)n.c != i++) return false;
    // The loop alone would accept a table that lacks its last rows; the count catches that.
    return i == ncalls;
}
static_assert(inorder(), "one row per call, in the order of the enum");

}  // namespace

// The enum value is the row index, unchecked, so count_, which has no row, must not be passed.
const char* callname(call c) { return calls[(int)c].name; }
bool writes(call c) { return calls[(int)c].writes; }

sys& get() { return current ? *current : native(); }
// The result may be null; handing it back restores native(), which lets scopes nest.
sys* set(sys* s) {
    sys* was = current;
    current = s;
    return was;
}

}  // namespace os
