#include "text.h"

namespace plat {

// The next byte of the data, or -1 at their end. A read error ends them
// too, and is noted.
static int next(tin* t) {
    while (!t->end) {
        unsigned char c;
        size_t got;
        if (!read(t->f, &c, 1, &got)) t->err = true;
        if (t->err || got == 0 || c == 26) {
            t->end = true;
            break;
        }
        if (c != '\r') return c;
    }
    return -1;
}

bool tline(tin* t, char* buf, size_t w, size_t* n) {
    size_t len = 0;
    bool any = false;
    for (;;) {
        int c = next(t);
        if (c < 0) break;
        any = true;
        if (c == '\n') {
            buf[len++] = '\n';
            break;
        }
        if (len + 1 < w) buf[len++] = (char)c;
    }
    *n = len;
    return any;
}

bool tput(file* f, const char* s, size_t n) {
    size_t from = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] != '\n') continue;
        if (!write(f, s + from, i - from) || !write(f, "\r\n", 2)) return false;
        from = i + 1;
    }
    return write(f, s + from, n - from);
}

}  // namespace plat
