// Version 1.0x, which KOVLIFT converts: 787-byte records whose texts move
// to their 1.82 slots, trimmed and cut to them; a record without both of
// the texts that make a user is dropped.
#include <cstring>

#include "journal.h"
#include "judge.h"
#include "u182.h"

namespace kov {

namespace {

// Its texts may fill their fields: no closing zero is asked of them.
int texts(const unsigned char* r) {
    return textpair(textof(r + v10x::shorttext.at, v10x::shorttext.width, false),
                    textof(r + v10x::longtext.at, v10x::longtext.width, false));
}

bool utexts(const unsigned char* old, udat& u) {
    umove(old, v10x::shorttext, u, v182::shorttext);
    umove(old, v10x::longtext, u, v182::longtext);
    return u.b[v182::shorttext.at] != 0 && u.b[v182::longtext.at] != 0;
}

bool conv(const unsigned char* old, udat& u) {
    uclear(u, 0);
    if (!utexts(old, u)) return false;
    umark(u);
    ustamp(u);
    umove(old, v10x::linetext, u, v182::linetext);
    for (int g = 0; g < v182::ngroups; g++) {
        umove(old, v10x::label(g), u, v182::label(g));
        for (int k = 0; k < v182::nlines; k++) umove(old, v10x::line(g, k), u, v182::line(g, k));
    }
    return true;
}

// What a record loses: the whole of it, or a text cut to its slot.
void note(const unsigned char* old, int i, bool kept, journal& j) {
    if (!kept) {
        j.drops.push_back({i, upto(old + v10x::shorttext.at, v10x::shorttext.width),
                           upto(old + v10x::longtext.at, v10x::longtext.width)});
        return;
    }
    if (ucut(old, v10x::linetext, v182::linetext)) j.cuts.push_back({i, "linetext", v182::linetext.width - 1});
    for (int g = 0; g < v182::ngroups; g++)
        if (ucut(old, v10x::label(g), v182::label(g)))
            j.cuts.push_back({i, "group " + std::to_string(g) + " label", v182::label(g).width - 1});
}

}  // namespace

const version from10x = {
    .name = "1.0x",
    .size = v10x::size,
    .program = "kovlift",
    .mark = "!!",
    .texts = texts,
    .loose = true,
    // Its last field ends at 917, its date and mark before 926: the first
    // half of the record, as 1.80wb's conversion fills it.
    .filled = v182::half,
    .utexts = utexts,
    .conv = conv,
    .note = note,
    .dated = true,
    .opening = "Converting old style USERS.KOV:  %-5i",
    .openfirst = true,
    .counterbase = 1,
    .drops = true,
};

}  // namespace kov
