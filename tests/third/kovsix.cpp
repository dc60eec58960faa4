// KOVSIX: a program for a third old version, made as the two are made: its
// version's row, its words, its one stage and its entry. It lives in the
// tests, where it shows that a version is one row: the examination, the
// judgement, the conversion, the record, --check and --verify take it with
// its own name, texts and sample, and weigh the two shipped versions
// beside it.
#include "judge.h"
#include "os.h"
#include "program.h"
#include "userfile.h"

namespace kov {

namespace {

// Version 0.6: 600-byte records, each text ending at a zero byte inside
// its field.
namespace v06 {
constexpr int size = 600;
constexpr field shorttext{0, 16}, longtext{16, 41}, linetext{57, 63};
}  // namespace v06

int texts(const unsigned char* r) {
    return textpair(textof(r + v06::shorttext.at, v06::shorttext.width, true),
                    textof(r + v06::longtext.at, v06::longtext.width, true));
}

bool utexts(const unsigned char* old, udat& u) {
    umove(old, v06::shorttext, u, v182::shorttext);
    umove(old, v06::longtext, u, v182::longtext);
    return true;
}

bool conv(const unsigned char* old, udat& u) {
    uclear(u, 0);
    utexts(old, u);
    umove(old, v06::linetext, u, v182::linetext);
    umark(u);
    return true;
}

const version from06 = {
    .name = "0.6",
    .size = v06::size,
    .program = "kovsix",
    .mark = "!!!",
    .texts = texts,
    .loose = false,
    .filled = v182::half,
    .utexts = utexts,
    .conv = conv,
    .note = nullptr,
    .dated = false,
    .opening = "\nConverting v0.6 USERS.KOV: %-5i",
    .openfirst = false,
    .counterbase = 1,
    .drops = false,
};

const version* const rows[] = {&from10x, &from180wb, &from06};

const tool six = {
    false,
    "\nKOVSIX - Converts KOV v0.6 to v1.82\n",
    "Usage: kovsix [OPTION]... [DIR]\n"
    "Bring the user file of the KOV 0.6 installation in DIR up to version 1.82.\n"
    "\n",
    "\n"
    "Exit status: 0 done, 1 failed or refused, 2 wrong usage.\n",
    "kovsix (kov-upgrade) " KOV_VERSION "\n",
};

int sixrun(const opts& o, journal& j) {
    banner(six);
    plat::file users;
    j.found = examine(from06, o, users, nullptr);
    if (!accepted(j.found)) return 1;
    return convusers(from06, users, j);
}

const program kovsix = {.words = six, .row = from06, .run = sixrun, .rows = rows};

}  // namespace

}  // namespace kov

int main(int argc, char** argv) {
    os::arguments(&argc, &argv);
    return kov::kovmain(kov::kovsix, argc, argv);
}
