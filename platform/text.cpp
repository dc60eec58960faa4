#include "text.h"

#include <cstring>

namespace plat {

// Refills the block when it is used up. False at the end of the data; a
// read error ends them too, and is noted.
static bool more(tin* t) {
    if (t->end) return false;
    if (t->at < t->len) return true;
    t->at = 0;
    if (!read(t->f, t->buf, sizeof t->buf, &t->len)) t->err = true;
    if (t->err || t->len == 0) t->end = true;
    return !t->end;
}

static const unsigned char* first(const unsigned char* p, const unsigned char* e, int c) {
    const void* hit = memchr(p, c, (size_t)(e - p));
    return hit ? static_cast<const unsigned char*>(hit) : e;
}

// Lines are taken a run at a time: the bytes up to the next LF, CR or
// Ctrl-Z are plain text and are copied whole.
bool tline(tin* t, char* buf, size_t w, size_t* n) {
    size_t len = 0;
    bool any = false;
    while (more(t)) {
        const unsigned char* p = t->buf + t->at;
        const unsigned char* e = t->buf + t->len;
        const unsigned char* lf = first(p, e, '\n');
        const unsigned char* stop = first(p, first(p, lf, '\r'), 26);
        size_t run = (size_t)(stop - p);
        any = any || run > 0;
        size_t room = w - 1 - len;  // a longer line keeps its first w - 1
        memcpy(buf + len, p, run < room ? run : room);
        len += run < room ? run : room;
        t->at += run;
        if (stop == e) continue;
        t->at++;
        if (*stop == 26) {  // the end of the data, no character
            t->end = true;
            break;
        }
        if (*stop == '\n') {
            buf[len++] = '\n';
            any = true;
            break;
        }
        // a CR: dropped, as if it were not there
    }
    *n = len;
    return any;
}

bool tput(file* f, const char* s, size_t n) {
    const char* e = s + n;
    while (s < e) {
        const char* lf = static_cast<const char*>(memchr(s, '\n', (size_t)(e - s)));
        if (!lf) return write(f, s, (size_t)(e - s));
        if (!write(f, s, (size_t)(lf - s)) || !write(f, "\r\n", 2)) return false;
        s = lf + 1;
    }
    return true;
}

}  // namespace plat
