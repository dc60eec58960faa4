#include "journal.h"

#include <cstdio>

#include "layout.h"

namespace kov {

std::string shown(const unsigned char* s, int width) {
    std::string t = "\"";
    for (int i = 0; i < width && s[i]; i++) {
        if (s[i] >= 32 && s[i] < 127 && s[i] != '"' && s[i] != '\\') {
            t += (char)s[i];
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", s[i]);
            t += b;
        }
    }
    return t + "\"";
}

}  // namespace kov
