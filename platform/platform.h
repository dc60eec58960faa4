// The one place that knows the operating system. Everything above it is
// written against these calls alone.
//
// Every call that can fail says so with its result: false (or nullptr) means
// it failed and, unless it says otherwise, changed nothing the caller relies
// on. Nothing here prints an error; the caller owns every message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// --- Console ---------------------------------------------------------------

// Writes to standard output at once: nothing is held back, so a question
// stands on the screen before its key is read and a counter moves while its
// stage runs.
void say(const char* s);
void sayn(const char* s, size_t n);
// printf-style, same guarantee. Output longer than 255 bytes is cut.
void sayf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One keystroke: the first byte it delivers (0..255), or -1 when standard
// input is at its end or cannot be read. On a terminal it is read without
// echo and without waiting for Enter; the rest of a multi-byte key is
// discarded, and the terminal's settings are restored on every path,
// including a signal that ends the program.
int key();

// --- Names -----------------------------------------------------------------

// True when the name exists in any form: a file, a directory, a link.
bool exists(const char* name);

// Deletes a file. Never removes a directory. False when the name is missing
// or the system refuses.
bool remove(const char* name);

// Gives a file a new name. Never replaces: false, with nothing changed, when
// the new name exists, the old one is missing, or the system refuses.
bool rename(const char* from, const char* to);

// Makes the renames done in the current directory durable. Best effort.
void syncdir();

// --- Files -----------------------------------------------------------------

// An open file with its own position. Reads and writes are buffered inside
// the layer; a write failure shows at the latest in sync() or close().
struct file;

// Binary reading, bytes as they stand. nullptr when the file is missing, is a
// directory, or cannot be opened.
file* openr(const char* name);
// Binary writing: creates the file, or empties an existing one. nullptr when
// it can be neither created nor emptied (a directory of that name, say).
file* openw(const char* name);

// Moves the position. A move to where the file already stands costs nothing.
bool seek(file* f, uint32_t pos);
// Reads up to n bytes at the position; *got says how many came. Fewer than n
// only at the end of the data. False on a read error.
bool read(file* f, void* buf, size_t n, size_t* got);
// Writes n bytes at the position.
bool write(file* f, const void* buf, size_t n);
// The file's length in bytes (64 bits, so a huge file is never mistaken for a
// small one).
bool length(file* f, uint64_t* len);
// True when name leads to the very file f is open on: the same file under a
// second name, or through a link.
bool same(file* f, const char* name);
// Writes out everything buffered and brings the data to stable storage.
bool sync(file* f);
// Writes out everything buffered and closes. The handle is gone afterwards,
// whatever the result; false when anything written since the last check or
// the close itself failed.
bool close(file* f);

// --- Date ------------------------------------------------------------------

// The current local date.
void today(int* year, int* month, int* day);

}  // namespace plat
