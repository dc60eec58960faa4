// What a user file is, from its bytes: the content rules of the
// examination.
//
// Each old layout is tried on a sample of up to 64 records spread evenly
// over the file, each layout with its own record size: version 1.0x keeps
// its shorttext at 0 (15 bytes) and its longtext at 15 (40), each ending
// at a zero byte or filling its field; version 1.80wb keeps them where
// 1.82 reads them (its bytes go to the same offsets), longtext at 0 and
// shorttext at 41, each ending at a zero byte inside its slot. A text is
// there when it holds something other than blanks, and all of it is text
// as DOS systems hold it: printable ASCII (32 to 126), the code page's
// letters and signs (128 to 255), and ANSI colour sequences (ESC, "[",
// digits and ";", then "m"), each taken whole. A record fits a layout when
// both its texts are there.
//
// A layout is plain when at least half of its sample fits it, and the
// share that fits is at least a quarter above the other layout's, a 1.0x
// share counted at half: version 1.0x texts may fill their fields, so a
// 787-byte window of a 1.80wb file full of words reads as 1.0x texts more
// often than not (from 45 % to nearly 80 % of them in such files), where a
// 1.80wb reading needs a zero byte at the end of each text in its slot,
// which words at random offsets seldom give. A program takes the other
// layout for plain only on a sample of at least three records: a small
// file is not refused on one or two records that happen to read so.
#pragma once

#include <cstdint>

#include "platform.h"

namespace kov {

// How many records of a sample were tried, how many fit, how many hold
// one of the two texts at least, and how many hold what is no text.
struct fit {
    int tried = 0, fits = 0, holds = 0;
    int junk = 0;  // records where a text's field holds what is no text
};

// a is plain against b: at least half of a's sample fits, a's share at
// least a quarter above b's (counted at half where halfb: a 1.0x share),
// on a sample of at least least records.
bool plain(const fit& a, const fit& b, int least = 1, bool halfb = false);

struct judgement {
    fit v10x, v180wb;    // each old layout, each on its own record size
    fit first, second;   // the two 1024-byte halves of 2048-byte records
};

// Tries every layout on a sample of at most 64 records of each size.
plat::err judge(plat::file& f, uint64_t len, judgement* j);

// The sample of the old layout of records of this size.
const fit& sampled(const judgement& j, int size);

// What the sample says, seen by the program that converts records of size
// mine: plainly its own layout, plainly the other's, nothing (no sampled
// record of either holds a text, and none holds what is no text: an empty
// file, blank or zero records, a file shorter than a record), junk (no
// text of either, and bytes that are no text), or neither plainly.
enum class reads { mine, other, nothing, junk, mixed };
reads reading(const judgement& j, int mine);

// A version 1.82 file by its content: 2048-byte records whose first half
// holds the texts at 0 and 41 and whose second half plainly does not.
bool looks182(const judgement& j);

// Which old version a user file is of, seen by no program in particular:
// by its content where that is plain (on three records or more), else by
// its length where only one record size divides it; 0 when neither says.
int oldsize(const judgement& j, uint64_t len);

// How many of old's kept records (old: a user file of records of oldsize
// bytes) the 2048-byte records of kov carry, in order, with the same two
// texts that make a user (utexts).
struct carry {
    int kept = 0, carried = 0;
};
plat::err carried(plat::file& kov, uint64_t kovlen, plat::file& old, uint64_t oldlen, int oldsize, carry* c);

}  // namespace kov
