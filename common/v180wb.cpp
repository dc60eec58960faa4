// Version 1.80wb, which KOVHOP converts: 1024-byte records carried over
// byte for byte, each byte to its own offset of the 1.82 record, which
// reads its texts where 1.80wb keeps them. Every record is kept.
#include <cstring>

#include "journal.h"
#include "judge.h"
#include "u182.h"

namespace kov {

namespace {

bool utexts(const unsigned char* old, udat& u) {
    memcpy(u.b, old, (size_t)(v182::shorttext.at + v182::shorttext.width));
    return true;
}

bool conv(const unsigned char* old, udat& u) {
    memcpy(u.b, old, v180wb::size);
    uclear(u, v180wb::size);
    umark(u);
    return true;
}

}  // namespace

const version from180wb = {
    .name = "1.80wb",
    .size = v180wb::size,
    .program = "kovhop",
    .mark = "!",
    // Its texts stand where 1.82 reads them.
    .texts = texts182,
    .loose = false,
    .filled = v180wb::size,
    .utexts = utexts,
    .conv = conv,
    .note = nullptr,
    .dated = false,
    .opening = "\nConverting USERS.KOV: %-5i",
    .openfirst = false,
    .counterbase = 0,
    .drops = false,
};

}  // namespace kov
