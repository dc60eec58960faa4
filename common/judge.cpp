#include "judge.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout.h"
#include "u182.h"

namespace kov {

namespace {

constexpr int sample = 64;

// A slot that holds nothing: zero bytes and blanks only.
bool blank(const unsigned char* r, int size) {
    for (int i = 0; i < size; i++)
        if (r[i] != 0 && r[i] != ' ') return false;
    return true;
}

// Draws records of size bytes spread evenly over the file and calls each
// on every one that holds something, leaving out (and counting in *empty)
// those that hold nothing: first `sample` of them, then twice as many
// spread between those, and so on, until `sample` hold something or every
// record up to the format's limit was drawn. A sound file is read at
// `sample` records, as many as a file of deleted slots comes to hold.
template <class visit>
plat::err draw(plat::file& f, uint64_t len, int size, int* empty, visit each) {
    *empty = 0;
    uint64_t records = len / (uint64_t)size;
    if (records == 0) return 0;
    uint64_t most = std::min<uint64_t>(records, umax);
    recordreader rd(f, size);
    std::unordered_set<uint64_t> drawn;
    int held = 0;
    for (uint64_t n = std::min<uint64_t>(most, sample);; n = std::min<uint64_t>(most, 2 * n)) {
        for (uint64_t k = 0; k < n; k++) {
            uint64_t i = k * records / n;
            if (!drawn.insert(i).second) continue;
            bool whole;
            if (plat::err e = rd.read(i, &whole)) return e;
            if (!whole) return 0;
            if (blank(rd.bytes(), size)) {
                ++*empty;
                continue;
            }
            held++;
            each(rd.bytes());
        }
        if (held >= sample || n == most) return 0;
    }
}

// What one record adds to a layout's figures, by its reading.
void count(fit* f, int there) {
    f->tried++;
    int texts = there & 3;
    if (texts == 2) f->fits++;
    if (texts > 0) f->holds++;
    if (there & 4) f->junk++;
}

// A row's sample; an empty one where the file was not judged (refused
// before it was).
const fit& of(const std::vector<fit>& f, size_t r) {
    static const fit none;
    return r < f.size() ? f[r] : none;
}

size_t rowof(const version& v) {
    std::span<const version* const> all = versions();
    return (size_t)(std::find(all.begin(), all.end(), &v) - all.begin());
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

int textof(const unsigned char* f, int width, bool zeroed) {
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

int texts182(const unsigned char* r) {
    return textpair(textof(r + v182::longtext.at, v182::longtext.width, true),
                    textof(r + v182::shorttext.at, v182::shorttext.width, true));
}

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
    std::span<const version* const> all = versions();
    j->rows.resize(all.size());
    for (size_t r = 0; r < all.size(); r++) {
        fit& g = j->rows[r];
        if (plat::err e = draw(f, len, all[r]->size, &g.empty, [&](const unsigned char* u) { count(&g, all[r]->texts(u)); }))
            return e;
    }
    if (len % v182::size != 0) return 0;
    // 2048-byte records: the texts of their first half, and whether what
    // lies past where each row's conversion fills them holds any.
    j->rest.resize(all.size());
    return draw(f, len, v182::size, &j->first.empty, [&](const unsigned char* u) {
        count(&j->first, texts182(u));
        for (size_t r = 0; r < all.size(); r++) count(&j->rest[r], texts182(u + all[r]->filled));
    });
}

const fit& sampled(const judgement& j, const version& v) { return of(j.rows, rowof(v)); }

reads reading(const judgement& j, const version& own, const version** by) {
    std::span<const version* const> all = versions();
    const fit& m = sampled(j, own);
    // Plainly its own against every other row; plainly another's, the
    // one with the largest share where more than one would be.
    bool mine = true, other = false, held = m.holds > 0, junk = m.junk > 0;
    const version* best = nullptr;
    for (size_t r = 0; r < all.size(); r++) {
        if (all[r] == &own) continue;
        const fit& o = of(j.rows, r);
        held = held || o.holds > 0;
        junk = junk || o.junk > 0;
        mine = mine && plain(m, o, 1, all[r]->loose);
        if (!plain(o, m, 3, own.loose)) continue;
        if (!best || (int64_t)o.fits * sampled(j, *best).tried > (int64_t)sampled(j, *best).fits * o.tried)
            best = all[r];
        other = true;
    }
    // With a loose share counted at half, both can lead by a quarter: then
    // neither is plain.
    if (other != mine) {
        if (by) *by = best;
        return other ? reads::other : reads::mine;
    }
    if (!held) return junk ? reads::junk : reads::nothing;
    return reads::mixed;
}

std::string samples(const judgement& j, const char* what) {
    std::span<const version* const> all = versions();
    std::string s;
    for (size_t r = 0; r < all.size(); r++) {
        const fit& f = of(j.rows, r);
        s += (r == 0 ? "" : ", ") + std::to_string(f.fits) + " of " + std::to_string(f.tried) +
             (r == 0 ? std::string(what) + " holding something read as version " : std::string(" as version ")) +
             all[r]->name + " ones";
        if (f.empty)
            s += " (" + std::to_string(f.empty) + (f.empty == 1 ? " more holds nothing)" : " more hold nothing)");
    }
    return s;
}

// What a converter writes: "?" at byte 925 and nothing from where its
// row's records are filled to. A record that holds nothing past the
// furthest of them is one that some converter may have written.
bool signed182(plat::file& f, uint64_t len, plat::err* e) {
    *e = 0;
    if (len == 0 || len % v182::size != 0) return false;
    int filled = 0;
    for (const version* r : versions()) filled = std::max(filled, r->filled);
    recordreader rd(f, v182::size);
    for (uint64_t i = 0; i < len / v182::size; i++) {
        bool whole;
        if ((*e = rd.read(i, &whole))) return false;
        const unsigned char* u = rd.bytes();
        if (!whole || u[v182::mark] != '?') return false;
        for (int k = filled; k < v182::size; k++)
            if (u[k] != 0) return false;
    }
    return true;
}

const fit* halves(const judgement& j) {
    // Three records or more, their first halves plainly 1.82 texts, and
    // past where a row's conversion fills them at most one in eight
    // holding a text.
    if (j.first.tried < 3 || !plain(j.first, fit{})) return nullptr;
    for (const fit& rest : j.rest)
        if (8 * (int64_t)rest.holds <= (int64_t)rest.tried) return &rest;
    return nullptr;
}

bool looks182(const judgement& j) { return halves(j) != nullptr; }

const version* oldversion(const judgement& j, uint64_t len) {
    std::span<const version* const> all = versions();
    // Plain against every other row on three records or more: one row
    // alone, or the content does not say.
    const version *bycontent = nullptr, *bylength = nullptr;
    int plainly = 0, fitting = 0;
    for (size_t r = 0; r < all.size(); r++) {
        bool p = true;
        for (size_t s = 0; s < all.size(); s++)
            if (s != r) p = p && plain(of(j.rows, r), of(j.rows, s), 3, all[s]->loose);
        if (p) plainly++, bycontent = all[r];
        if (len % (uint64_t)all[r]->size == 0) fitting++, bylength = all[r];
    }
    if (plainly == 1) return bycontent;
    if (len > 0 && fitting == 1) return bylength;
    return nullptr;
}

plat::err carried(plat::file& kov, uint64_t kovlen, plat::file& old, uint64_t oldlen, const version& from,
                  carry* c) {
    *c = carry{};
    // Where each pair of texts stands in USERS.KOV.
    std::unordered_map<std::string, std::vector<int>> at;
    recordreader k(kov, v182::size), o(old, from.size);
    bool whole;
    int n = (int)std::min<uint64_t>(kovlen / v182::size, umax);
    for (int i = 0; i < n; i++) {
        if (plat::err e = k.read((uint64_t)i, &whole)) return e;
        if (!whole) break;
        const unsigned char* user = k.bytes();
        at[key(user + v182::shorttext.at, user + v182::longtext.at)].push_back(i);
    }
    // Each kept old record in turn, matched to its next place after the
    // last one matched: users added, removed or changed since leave the
    // rest in order.
    int last = -1;
    int m = (int)std::min<uint64_t>(oldlen / (uint64_t)from.size, umax);
    for (int i = 0; i < m; i++) {
        if (plat::err e = o.read((uint64_t)i, &whole)) return e;
        if (!whole) break;
        udat u;
        if (!from.utexts(o.bytes(), u)) continue;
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
