#include "judge.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout.h"
#include "userfile.h"

namespace kov {

namespace {

constexpr int sample = 64;

// A text of the field: 1 when it is there, 0 when it is empty or blank,
// -1 when it is no text at all (a control byte, DEL, a colour sequence
// not ended, or no zero byte inside the field where it must have one).
int text(const unsigned char* f, int width, bool zeroed) {
    int n = 0;
    while (n < width && f[n]) n++;
    if (zeroed && n == width) return -1;
    bool any = false;
    for (int i = 0; i < n; i++) {
        if (f[i] == 27) {  // ESC [ digits and ; then m, whole
            int k = i + 1;
            if (k < n && f[k] == '[') k++;
            else return -1;
            while (k < n && ((f[k] >= '0' && f[k] <= '9') || f[k] == ';')) k++;
            if (k == n || f[k] != 'm') return -1;
            i = k;
            continue;
        }
        if (f[i] < 32 || f[i] == 127) return -1;
        any = any || f[i] != ' ';
    }
    return any ? 1 : 0;
}

// How many of a record's two texts are there, in each layout, and 4 more
// where one of them is no text at all.
int texts(int a, int b) { return (a == 1) + (b == 1) + (a < 0 || b < 0 ? 4 : 0); }

int texts10x(const unsigned char* r) {
    return texts(text(r + v10x::shorttext.at, v10x::shorttext.width, false),
                 text(r + v10x::longtext.at, v10x::longtext.width, false));
}

int texts180(const unsigned char* r) {
    return texts(text(r + v182::longtext.at, v182::longtext.width, true),
                 text(r + v182::shorttext.at, v182::shorttext.width, true));
}

// Tries test on a sample of the records of size bytes.
template <class test>
plat::err tryon(plat::file& f, uint64_t len, int size, fit* out, test t) {
    *out = fit{};
    uint64_t records = len / (uint64_t)size;
    if (records == 0) return 0;
    uint64_t n = std::min<uint64_t>(records, sample);
    unsigned char user[v182::size];
    for (uint64_t k = 0; k < n; k++) {
        uint64_t i = k * records / n;
        size_t got;
        if (plat::err e = f.seek(i * (uint64_t)size)) return e;
        if (plat::err e = f.read(user, (size_t)size, &got)) return e;
        if (got != (size_t)size) break;
        out->tried++;
        int there = t(user), count = there & 3;
        if (count == 2) out->fits++;
        if (count > 0) out->holds++;
        if (there & 4) out->junk++;
    }
    return 0;
}

// The two texts as a version 1.82 record holds them, as one key.
std::string key(const unsigned char* shorttext, const unsigned char* longtext) {
    auto upto = [](const unsigned char* s, int width) {
        int n = 0;
        while (n < width && s[n]) n++;
        return std::string(reinterpret_cast<const char*>(s), (size_t)n);
    };
    return upto(shorttext, v182::shorttext.width) + '\0' + upto(longtext, v182::longtext.width);
}

}  // namespace

bool plain(const fit& a, const fit& b, int least, bool halfb) {
    if (a.tried < least || a.tried == 0 || 2 * a.fits < a.tried) return false;
    if (b.tried == 0) return true;
    // a.fits / a.tried - w * b.fits / b.tried >= 1/4, w being 1 or 1/2, in
    // whole numbers.
    int64_t w4 = halfb ? 2 : 4;
    return 4 * (int64_t)a.fits * b.tried - w4 * (int64_t)b.fits * a.tried >= (int64_t)a.tried * b.tried;
}

plat::err judge(plat::file& f, uint64_t len, judgement* j) {
    *j = judgement{};
    if (plat::err e = tryon(f, len, v10x::size, &j->v10x, texts10x)) return e;
    if (plat::err e = tryon(f, len, v180wb::size, &j->v180wb, texts180)) return e;
    if (len % v182::size != 0) return 0;
    if (plat::err e = tryon(f, len, v182::size, &j->first, texts180)) return e;
    return tryon(f, len, v182::size, &j->second, [](const unsigned char* r) { return texts180(r + v180wb::size); });
}

const fit& sampled(const judgement& j, int size) { return size == v10x::size ? j.v10x : j.v180wb; }

reads reading(const judgement& j, int mine) {
    const fit &m = sampled(j, mine), &o = sampled(j, othersize(mine));
    bool lift = mine == v10x::size;
    // With the 1.0x share counted at half, both can lead by a quarter: then
    // neither is plain.
    bool other = plain(o, m, 3, lift), own = plain(m, o, 1, !lift);
    if (other != own) return other ? reads::other : reads::mine;
    if (m.holds == 0 && o.holds == 0) return m.junk || o.junk ? reads::junk : reads::nothing;
    return reads::mixed;
}

bool looks182(const judgement& j) { return plain(j.first, j.second); }

int oldsize(const judgement& j, uint64_t len) {
    bool lift = plain(j.v10x, j.v180wb, 3), hop = plain(j.v180wb, j.v10x, 3, true);
    if (lift != hop) return lift ? v10x::size : v180wb::size;
    bool by10x = len % v10x::size == 0, by180 = len % v180wb::size == 0;
    if (len > 0 && by10x != by180) return by10x ? v10x::size : v180wb::size;
    return 0;
}

plat::err carried(plat::file& kov, uint64_t kovlen, plat::file& old, uint64_t oldlen, int oldsize, carry* c) {
    *c = carry{};
    // Where each pair of texts stands in USERS.KOV.
    std::unordered_map<std::string, std::vector<int>> at;
    unsigned char user[v182::size];
    size_t got;
    int n = (int)std::min<uint64_t>(kovlen / v182::size, umax);
    for (int i = 0; i < n; i++) {
        if (plat::err e = kov.seek((uint64_t)i * v182::size)) return e;
        if (plat::err e = kov.read(user, v182::size, &got)) return e;
        if (got != v182::size) break;
        at[key(user + v182::shorttext.at, user + v182::longtext.at)].push_back(i);
    }
    // Each kept old record in turn, matched to its next place after the
    // last one matched: users added, removed or changed since leave the
    // rest in order.
    int last = -1;
    int m = (int)std::min<uint64_t>(oldlen / (uint64_t)oldsize, umax);
    for (int i = 0; i < m; i++) {
        if (plat::err e = old.seek((uint64_t)i * (uint64_t)oldsize)) return e;
        if (plat::err e = old.read(user, (size_t)oldsize, &got)) return e;
        if (got != (size_t)oldsize) break;
        udat u;
        if (!utexts(user, oldsize, u)) continue;
        c->kept++;
        auto hit = at.find(key(u.b + v182::shorttext.at, u.b + v182::longtext.at));
        if (hit == at.end()) continue;
        auto next = std::upper_bound(hit->second.begin(), hit->second.end(), last);
        if (next == hit->second.end()) continue;
        last = *next;
        c->carried++;
    }
    return 0;
}

}  // namespace kov
