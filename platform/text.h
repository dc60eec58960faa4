// Text lists over binary files, by the same rules on every system:
// reading drops every CR and ends the data at a Ctrl-Z (26); writing stores
// each LF as CR LF. The C library's text mode is never involved.
#pragma once

#include <cstddef>

#include "platform.h"

namespace plat {

// A text source: an open binary file, read a block at a time, and whether
// its data have ended.
struct tin {
    explicit tin(file* from) : f(from) {}
    file* f;
    bool end = false;  // set once a read has found the data exhausted
    err fail = 0;      // the data ended at this read error, not at their end
    long lines = 0;    // lines read so far
    bool cut = false;  // the last line read was longer than its width
    size_t at = 0, len = 0;
    unsigned char buf[4096];
};

// Reads one line of at most w - 1 characters (CRs do not count), with its
// LF when it has one, into buf (room for w bytes). A longer line keeps its
// first w - 1 characters and the rest, up to and including its LF, is
// skipped, so the next read starts on the next line. *n gets the bytes
// stored. False when the data end, or a read fails, before any character;
// after a read error t->fail is set.
bool tline(tin* t, char* buf, size_t w, size_t* n);

// Writes n bytes of text, each LF as CR LF.
err tput(file* f, const char* s, size_t n);

}  // namespace plat
