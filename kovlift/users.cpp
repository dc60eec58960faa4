#include <cstring>

#include "kovlift.h"

const utexts lifttexts = {
    "kovlift",
    "\nCan't open USERS.KOV!!\n\n",
    "\nCan't open USERS.NEW!!\n\n",
    "\nCan't read USERS.KOV!!\n\n",
    "\nCan't write USERS.NEW!!\n\n",
    "\nUSERS.KOV is in use by another run!!\n\n",
    "\nUSERS.OLD is USERS.KOV under another name!!\n\n",
    "\nUSERS.KOV is already in the version 1.82 layout!!\n\n",
    "\nUSERS.KOV is not a version 1.0x user file!!\n\n",
    "\nUSERS.KOV holds more than 32767 users!!\n\n",
    "1.0x",
};

namespace {

const char* const opening = "Converting old style USERS.KOV:  %-5i";

// Where the texts of a version 1.0x record lie, and how wide they are.
constexpr int o_shorttext = 0, o_shorttext_w = 15;
constexpr int o_longtext = 15, o_longtext_w = 40;
constexpr int o_linetext = 57, o_linetext_w = 70;
constexpr int o_groups = 127, o_group_w = 165;
constexpr int o_label = 0, o_label_w = 15;
constexpr int o_lines = 15, o_line_w = 50;

bool space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The length of a source text: at most width bytes, up to a zero byte.
int srclen(const unsigned char* src, int width) {
    const void* zero = memchr(src, 0, (size_t)width);
    return zero ? (int)(static_cast<const unsigned char*>(zero) - src) : width;
}

// Moves one text: at most width bytes, ending at a zero byte, into a slot
// of its own, then trims it there. A text that would leave the slot without
// a closing zero byte is cut to slot - 1 bytes first; cutting before the
// trim gives what trimming, cutting and trimming again would.
void move(const unsigned char* old, int from, int width, udat& u, int to,
          int slot) {
    int n = srclen(old + from, width);
    if (n > slot - 1) n = slot - 1;
    memcpy(u.b + to, old + from, (size_t)n);
    memset(u.b + to + n, 0, (size_t)(slot - n));
    rtrim(u.b + to);
}

// Whether the text would be cut: longer than slot - 1 once trimmed.
bool cut(const unsigned char* old, int from, int width, int slot) {
    int n = srclen(old + from, width);
    while (n > 0 && space(old[from + n - 1])) n--;
    return n > slot - 1;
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

int convusers(uconv& c) {
    plat::sayf(opening, 0);
    if (!ubegin(c)) return c.status;
    unsigned char old[oldsize];
    udat u;
    int written = 0;
    for (int i = 0; i < c.count; i++) {
        if (!uread(c, i, old)) return c.status;
        if (!convrec(old, u)) continue;
        if (!uwrite(c, written, u)) return c.status;
        written++;
        plat::count(written);
    }
    if (!uclose(c)) return c.status;
    ucounted(written);
    int status = ureplace();
    uend(c);
    if (written < c.count)
        plat::note("%d of %d records dropped for want of a short or long text; 'kovlift --check' lists them",
                   c.count - written, c.count);
    return status;
}

const char* checkusers(uconv& c, int* kept) {
    unsigned char old[oldsize];
    udat u;
    *kept = 0;
    for (int i = 0; i < c.count; i++) {
        size_t got;
        plat::err e = plat::seek(c.old, (uint32_t)i * oldsize);
        if (!e) e = plat::read(c.old, old, oldsize, &got);
        if (e || got != oldsize) {
            char why[200];
            plat::reason(e, why, sizeof why);
            plat::sayf("USERS.KOV cannot be read to its end (%s).\n", why);
            return lifttexts.noread_kov;
        }
        if (!convrec(old, u)) {
            plat::sayf("Record %d would be dropped: shorttext ", i);
            ushow(old + o_shorttext, o_shorttext_w);
            plat::say(", longtext ");
            ushow(old + o_longtext, o_longtext_w);
            plat::say(".\n");
            continue;
        }
        ++*kept;
        if (cut(old, o_linetext, o_linetext_w, linetext_w))
            plat::sayf("Record %d: linetext would be cut to %d characters.\n", i, linetext_w - 1);
        for (int g = 0; g < ngroups; g++)
            if (cut(old, o_groups + o_group_w * g + o_label, o_label_w, label_w))
                plat::sayf("Record %d: group %d label would be cut to %d characters.\n", i, g, label_w - 1);
    }
    plat::sayf("Users: %d would be converted, %d dropped.\n", *kept, c.count - *kept);
    return nullptr;
}
