#include "names.h"

#include <algorithm>
#include <vector>

#include "platform.h"

namespace kov {

namespace {

const char* const upper[] = {"USERS.KOV",   "USERS.NEW",   "USERS.OLD",   "ACTION.KOV",  "TALKTYPE.KOV",
                             "ACTIONS.KOV", "ACTIONS.NEW", "UPGRADE.LOG", "UPGRADE.NEW", "UPGRADE.CUT",
                             "ACTIONS.OLD", "UNDONE.LOG"};
static_assert(sizeof upper / sizeof upper[0] == (size_t)name::count_, "one spelling per name");

std::string found[(size_t)name::count_];

char fold(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// Alike but for the case of the letters a to z, as DOS compares names.
bool alike(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return i == a.size() && !b[i];
}

}  // namespace

const char* spelled(name n) {
    const std::string& s = found[(size_t)n];
    return s.empty() ? upper[(size_t)n] : s.c_str();
}

bool learnnames(std::string* a, std::string* b) {
    for (std::string& s : found) s.clear();
    std::vector<std::string> here;
    // A directory that cannot be listed keeps the upper-case names: every
    // call on them then says what is wrong.
    if (plat::list(&here)) return true;
    // In a fixed order, whatever order the directory keeps.
    std::sort(here.begin(), here.end());
    for (size_t n = 0; n < (size_t)name::count_; n++)
        for (const std::string& h : here) {
            if (!alike(h, upper[n])) continue;
            if (!found[n].empty()) {
                *a = found[n];
                *b = h;
                return false;
            }
            found[n] = h;
        }
    // The names still to be made take the installation's own style: that
    // of USERS.KOV, or where a cut-off run left it renamed away, that of
    // the first of the others that stands there.
    const std::string* style = nullptr;
    for (name n : {name::kov, name::old, name::neu, name::action, name::talktype, name::actions})
        if (!found[(size_t)n].empty()) {
            style = &found[(size_t)n];
            break;
        }
    bool lower = style && style->find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
    for (size_t n = 0; n < (size_t)name::count_; n++) {
        if (!found[n].empty() || !lower) continue;
        for (const char* c = upper[n]; *c; c++) found[n] += *c >= 'A' && *c <= 'Z' ? (char)(*c - 'A' + 'a') : *c;
    }
    return true;
}

}  // namespace kov
