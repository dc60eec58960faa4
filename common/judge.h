// What a user file is, from its bytes, where its length does not say: the
// content rules of the examination.
//
// Each layout is tried on a sample of records spread over the file, each
// layout with its own record size: version 1.0x keeps its shorttext at 0
// (15 bytes) and its longtext at 15 (40), each ending at a zero byte or
// filling its field; version 1.80wb keeps them where 1.82 reads them (its
// bytes go to the same offsets), longtext at 0 and shorttext at 41, each
// ending at a zero byte inside its slot. A record fits a layout when both
// texts are there, of printable bytes (32 and up but 127). A file is
// plainly of one layout when at least half of its sample fits that layout
// and at most an eighth of the other layout's sample fits the other.
#pragma once

#include <cstdint>

#include "platform.h"

namespace kov {

// How many records of a sample were tried, and how many fit.
struct fit {
    int tried = 0, fits = 0;
};

// At least half of mine fit, at most an eighth of the other's.
bool plainly(const fit& mine, const fit& other);

struct judgement {
    fit v10x, v180wb;    // each old layout, each on its own record size
    fit first, second;   // the two 1024-byte halves of 2048-byte records
};

// The sample of the old layout of records of this size.
const fit& sampled(const judgement& j, int size);
// The file's sample reads plainly as the old layout of this record size,
// and not as the other.
bool plainlyof(const judgement& j, int size);

// Tries every layout on a sample of at most 64 records of each size.
plat::err judge(plat::file& f, uint64_t len, judgement* j);

// A version 1.82 file by its content: 2048-byte records whose first half
// holds the texts at 0 and 41 and whose second half holds none.
bool looks182(const judgement& j);

// Which old version a user file is of, by its length where only one record
// size divides it, else by its content; 0 when neither says.
int oldsize(const judgement& j, uint64_t len);

// How many of old's kept records (old: a user file of records of oldsize
// bytes) the 2048-byte records of kov carry, in order, with the same two
// texts that make a user (utexts).
struct carry {
    int kept = 0, carried = 0;
};
plat::err carried(plat::file& kov, uint64_t kovlen, plat::file& old, uint64_t oldlen, int oldsize, carry* c);

}  // namespace kov
