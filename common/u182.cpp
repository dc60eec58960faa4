#include "u182.h"

#include <cstring>

namespace kov {

namespace {

bool space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The length of a source text: at most width bytes, up to a zero byte.
int srclen(const unsigned char* src, int width) {
    const void* zero = memchr(src, 0, (size_t)width);
    return zero ? (int)(static_cast<const unsigned char*>(zero) - src) : width;
}
}  // namespace

void uclear(udat& u, int from) { memset(u.b + from, 0, (size_t)(v182::size - from)); }

void umark(udat& u) { u.b[v182::mark] = '?'; }

void ustamp(udat& u) {
    int y, m, d;
    plat::today(&y, &m, &d);
    u.b[v182::convdate] = (unsigned char)(y & 0xff);
    u.b[v182::convdate + 1] = (unsigned char)((y >> 8) & 0xff);
    u.b[v182::convdate + 2] = (unsigned char)d;
    u.b[v182::convdate + 3] = (unsigned char)m;
}

plat::err uwrite(plat::file& neu, int n, const udat& u) {
    // The position as the format has it: a 32-bit number.
    if (plat::err e = neu.seek((uint64_t)((uint32_t)n * (uint32_t)v182::size))) return e;
    return neu.write(u.b, v182::size);
}

void rtrim(unsigned char* s) {
    size_t n = strlen((const char*)s);
    while (n > 0 && space(s[n - 1])) s[--n] = 0;
}

// A text that would leave the slot without a closing zero byte is cut to
// slot - 1 bytes first; cutting before the trim gives what trimming,
// cutting and trimming again would.
void umove(const unsigned char* old, field from, udat& u, field to) {
    int n = srclen(old + from.at, from.width);
    if (n > to.width - 1) n = to.width - 1;
    memcpy(u.b + to.at, old + from.at, (size_t)n);
    memset(u.b + to.at + n, 0, (size_t)(to.width - n));
    rtrim(u.b + to.at);
}

bool ucut(const unsigned char* old, field from, field to) {
    int n = srclen(old + from.at, from.width);
    while (n > 0 && space(old[from.at + n - 1])) n--;
    return n > to.width - 1;
}

}  // namespace kov
