#include "text.h"

#include <cstring>

namespace plat {

// Refills the block when it is used up. False at the end of the data; a
// read error ends them too, and is noted.
static bool more(tin* t) {
    if (t->end) return false;
    if (t->at < t->len) return true;
    t->at = 0;
    if ((t->fail = read(t->f, t->buf, sizeof t->buf, &t->len))) t->len = 0;
    if (t->fail || t->len == 0) t->end = true;
    return !t->end;
}

static const unsigned char* first(const unsigned char* p, const unsigned char* e, int c) {
    const void* hit = memchr(p, c, (size_t)(e - p));
    return hit ? static_cast<const unsigned char*>(hit) : e;
}

// Lines are taken a run at a time: the bytes up to the next LF, CR or
// Ctrl-Z are plain text and are copied whole. Every byte is looked at a
// bounded number of times, whatever the mix of line ends.
bool tline(tin* t, char* buf, size_t w, size_t* n) {
    size_t len = 0;
    bool any = false;
    t->cut = false;
    while (more(t)) {
        const unsigned char* p = t->buf + t->at;
        const unsigned char* e = t->buf + t->len;
        const unsigned char* lf = first(p, e, '\n');
        for (;;) {
            const unsigned char* stop = first(p, first(p, lf, '\r'), 26);
            size_t run = (size_t)(stop - p);
            size_t keep = run < w - 1 - len ? run : w - 1 - len;  // a longer line keeps its first w - 1
            if (keep < run) t->cut = true;
            memcpy(buf + len, p, keep);
            len += keep;
            any = any || run > 0;
            p = stop;
            if (stop == lf) break;
            if (*stop == 26) {  // the end of the data, no character
                t->end = true;
                *n = len;
                if (any) t->lines++;
                return any;
            }
            p++;  // a CR: dropped, as if it were not there
        }
        t->at = (size_t)(p - t->buf);
        if (lf == e) continue;  // the line goes on in the next block
        t->at++;
        buf[len++] = '\n';
        any = true;
        break;
    }
    *n = len;
    if (any) t->lines++;
    return any;
}

err tput(file* f, const char* s, size_t n) {
    const char* e = s + n;
    while (s < e) {
        const char* lf = static_cast<const char*>(memchr(s, '\n', (size_t)(e - s)));
        if (!lf) return write(f, s, (size_t)(e - s));
        if (err x = write(f, s, (size_t)(lf - s))) return x;
        if (err x = write(f, "\r\n", 2)) return x;
        s = lf + 1;
    }
    return 0;
}

}  // namespace plat
