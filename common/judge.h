// What a user file is, from its bytes: the content rules of the
// examination.
//
// Each old version's row is tried on a sample of 64 records that hold
// something, spread evenly over the file, each on its own record size, by
// its own reading of the two texts that make a user (versions.h). A
// record of zero bytes and blanks alone (a deleted slot) counts for no
// layout: where many are, more are drawn, up to 32767. A text is there when it
// holds something other than blanks, and all of it is text as DOS systems
// hold it: printable ASCII (32 to 126), the code page's letters and signs
// (128 to 255), and ANSI colour sequences (ESC, "[", digits and ";", then
// "m"), each taken whole. A record fits a layout when both its texts are
// there.
//
// A layout is plain when at least half of its sample fits it, and the
// share that fits is at least a quarter above each other layout's, the
// share of a loose layout (one whose texts may fill their fields, as
// version 1.0x's do) counted at half: a 787-byte window of a 1.80wb file
// full of words reads as 1.0x texts more often than not (from 45 % to
// nearly 80 % of them in such files), where a reading that needs a zero
// byte at the end of each text in its slot is seldom given one by words at
// random offsets. A program takes another layout for plain only on a
// sample of at least three records: a small file is not refused on one or
// two records that happen to read so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "versions.h"

namespace kov {

// How many records of a sample were tried, how many fit, how many hold
// one of the two texts at least, and how many hold what is no text.
struct fit {
    int tried = 0, fits = 0, holds = 0;  // of the records that hold something
    int junk = 0;   // records where a text's field holds what is no text
    int empty = 0;  // records drawn that hold nothing (zero bytes and blanks), counted for no layout
};

// a is plain against b: at least half of a's sample fits, a's share at
// least a quarter above b's (counted at half where halfb: a loose
// layout's share), on a sample of at least least records.
bool plain(const fit& a, const fit& b, int least = 1, bool halfb = false);

struct judgement {
    std::vector<fit> rows;  // each row of versions(), in its order, each on its own record size
    // 2048-byte records: the texts of their first half, and past where
    // each row's conversion fills them (rest, in the order of the rows).
    fit first;
    std::vector<fit> rest;
};

// Tries every row on a sample of at most 64 records of its size.
plat::err judge(plat::file& f, uint64_t len, judgement* j);

// The sample of a row's layout.
const fit& sampled(const judgement& j, const version& v);

// What the sample says, seen by the program of row own: plainly its own
// layout, plainly another's (*by says whose, where asked), nothing (no
// sampled record of any layout holds a text, and none holds what is no
// text: an empty file, blank or zero records, a file shorter than a
// record), junk (no text of any, and bytes that are no text), or none
// plainly.
enum class reads { mine, other, nothing, junk, mixed };
reads reading(const judgement& j, const version& own, const version** by = nullptr);

// A version 1.82 file by its content: three 2048-byte records or more
// that hold something, whose first halves read plainly as 1.82 texts (at
// 0 and 41) and whose rest, past where a row's conversion fills them, holds
// a text in at most one in eight. halves() gives the figures of that rest,
// nullptr where the file is no such file.
const fit* halves(const judgement& j);
bool looks182(const judgement& j);

// Every record of f (len bytes, a whole number of 2048-byte records, not
// 0) as a converter writes it: "?" at byte 925 and nothing from where the
// furthest row's conversion fills it on. False also where a read fails
// (*e says why).
bool signed182(plat::file& f, uint64_t len, plat::err* e);

// Which old version a user file is of, seen by no program in particular:
// by its content where that is plain (on three records or more), else by
// its length where only one row's record size divides it; nullptr when
// neither says.
const version* oldversion(const judgement& j, uint64_t len);

// How many of old's kept records (old: a user file of version from) the
// 2048-byte records of kov carry, in order, with the same two texts that
// make a user (utexts).
struct carry {
    int kept = 0, carried = 0;
};
plat::err carried(plat::file& kov, uint64_t kovlen, plat::file& old, uint64_t oldlen, const version& from,
                  carry* c);

// The sample in words, row by row, what naming the first count: "3 of 4"
// what " read as version 1.0x ones, 0 of 3 as version 1.80wb ones".
std::string samples(const judgement& j, const char* what);

// A text of a field, for a row's reading of its records: 1 when it is
// there, 0 when it is empty or blank, -1 when it is no text at all (a
// control byte, DEL, a colour sequence not ended, or no zero byte inside
// the field where zeroed asks for one).
int textof(const unsigned char* f, int width, bool zeroed);
// How many of a record's two texts are there, and 4 more where one of
// them is no text at all.
inline int textpair(int a, int b) { return (a == 1) + (b == 1) + (a < 0 || b < 0 ? 4 : 0); }
// The texts of a version 1.82 record: longtext at 0 and shorttext at 41,
// each ending at a zero byte inside its slot.
int texts182(const unsigned char* r);

}  // namespace kov
