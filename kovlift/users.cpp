#include <cstring>

#include "kovlift.h"

namespace {

// Where the texts of a version 1.0x record lie, and how wide they are.
constexpr int o_shorttext = 0, o_shorttext_w = 15;
constexpr int o_longtext = 15, o_longtext_w = 40;
constexpr int o_linetext = 57, o_linetext_w = 70;
constexpr int o_groups = 127, o_group_w = 165;
constexpr int o_label = 0, o_label_w = 15;
constexpr int o_lines = 15, o_line_w = 50;

bool space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Moves one text: at most width bytes, ending at a zero byte, into a slot
// of its own, then trims it there. A text that would leave the slot without
// a closing zero byte is cut to slot - 1 bytes first; cutting before the
// trim gives what trimming, cutting and trimming again would.
void move(const unsigned char* old, int from, int width, udat& u, int to,
          int slot) {
    const unsigned char* src = old + from;
    const void* zero = memchr(src, 0, (size_t)width);
    int n = zero ? (int)(static_cast<const unsigned char*>(zero) - src) : width;
    if (n > slot - 1) n = slot - 1;
    memcpy(u.b + to, src, (size_t)n);
    memset(u.b + to + n, 0, (size_t)(slot - n));
    rtrim(u.b + to);
}

}  // namespace

void rtrim(unsigned char* s) {
    size_t n = strlen((const char*)s);
    while (n > 0 && space(s[n - 1])) s[--n] = 0;
}

bool convrec(const unsigned char* old, udat& u) {
    uclear(u, 0);
    move(old, o_shorttext, o_shorttext_w, u, shorttext, shorttext_w);
    move(old, o_longtext, o_longtext_w, u, longtext, longtext_w);
    if (u.b[shorttext] == 0 || u.b[longtext] == 0) return false;
    umark(u);
    ustamp(u);
    move(old, o_linetext, o_linetext_w, u, linetext, linetext_w);
    for (int g = 0; g < ngroups; g++) {
        int og = o_groups + o_group_w * g;
        move(old, og + o_label, o_label_w, u, ulabel(g), label_w);
        for (int k = 0; k < nlines; k++)
            move(old, og + o_lines + o_line_w * k, o_line_w, u, uline(g, k),
                 line_w);
    }
    return true;
}

int convusers() {
    plat::sayf("Converting old style USERS.KOV:  %-5i", 0);
    uconv c;
    if (!uopen(c, oldsize, "!!")) return c.status;
    unsigned char old[oldsize];
    udat u;
    int written = 0;
    for (int i = 0; i < c.count; i++) {
        if (!uread(c, i, old)) return c.status;
        if (!convrec(old, u)) continue;
        if (!uwrite(c, written, u)) return c.status;
        written++;
        ucount(written);
    }
    if (!uclose(c)) return c.status;
    plat::sayf("\b\b\b\b\b%i Users Converted.\n\n", written);
    ureplace();
    return 0;
}
