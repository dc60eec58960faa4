// The old versions the programs upgrade from, one row each: all that
// differs between them is said once, in its row, and a further version is
// a further row. The judgement, the sentences, the help and the
// conversion loop read the rows; nothing else names a version or the size
// of its records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "layout.h"
#include "platform.h"

namespace kov {

struct udat;
struct journal;

struct version {
    const char* name;     // as the sentences name it: "1.0x"
    int size;             // bytes of one record
    const char* program;  // the program that converts it, as it is invoked
    const char* mark;     // what that program's messages close with

    // The judgement's reading of one record: how many of the two texts
    // that make a user are there (0 to 2), and 4 more where one of them is
    // no text at all.
    int (*texts)(const unsigned char* r);
    // Its texts may fill their fields without a closing zero, so that
    // another layout's bytes read as it more often than not: its share of
    // a sample counts at half against another's.
    bool loose;
    // What its program writes: every 2048-byte record marked, and nothing
    // from this byte on, nor any text there.
    int filled;

    // The two texts that make a user, into their slots of u; false where
    // the record is dropped for want of one.
    bool (*utexts)(const unsigned char* old, udat& u);
    // Builds u from one record; false when the record is dropped, and u is
    // then not to be written.
    bool (*conv)(const unsigned char* old, udat& u);
    // Notes in j what the conversion of a record cuts or drops (nullptr
    // where it can do neither).
    void (*note)(const unsigned char* old, int record, bool kept, journal& j);
    bool dated;           // its records carry the day of the conversion
    const char* opening;  // the stage's opening text, ending in the counter's field
    // Where the opening stands: before USERS.NEW is made, so that a
    // failure to make it is told below it, as a conversion that follows
    // the merge's last line; or after, as one that follows the banner,
    // where a USERS.NEW that cannot be made is told in its place.
    bool openfirst;
    // What the counter shows after each record: the count of records
    // written (1), or the index of the record just written (0).
    int counterbase;
    // Records may be dropped, so that the room for all of them is more
    // than the conversion needs, and a disk without it may hold the run
    // still.
    bool drops;
};

// The rows of this build, in the order the sentences name them.
extern const version from10x, from180wb;
extern const version* const known[2];

// The rows the running program weighs, and its own among them. A test
// that plays a program of its own rows sets them as the program does.
std::span<const version* const> versions();
const version& mine();
void useversions(const version& own, std::span<const version* const> all);

// The names of the rows other than own, each as f makes it, joined as a
// sentence lists them: "a", "a or b", "a, b or c" (with "or" as given).
std::string others(const version& own, const char* joiner, std::string (*f)(const version&));

// Record i of a file of records of one size, read whole: the one reading
// of a record that the judgement, the conversion, --verify and the
// examination share.
class recordreader {
public:
    recordreader(plat::file& f, int size) : f_(f), size_(size), buf_((size_t)size) {}
    // Reads record i; *whole is false where the file ends inside it.
    plat::err read(uint64_t i, bool* whole);
    const unsigned char* bytes() const { return buf_.data(); }

private:
    plat::file& f_;
    int size_;
    std::vector<unsigned char> buf_;
};

}  // namespace kov
