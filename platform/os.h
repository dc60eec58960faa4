// Private to the platform layer: the raw primitives that each system
// supplies (posix.cpp, or a Windows file beside it). file.cpp builds the
// buffered files of platform.h on top of them, identically everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

using handle = intptr_t;
constexpr handle none = -1;

handle openr(const char* name);  // refuses directories
handle openw(const char* name);  // create or truncate
// Full transfers at an absolute offset: they loop over short transfers and
// interruptions. Returns the bytes moved (less than n only at end of file
// for a read), or -1 on an error.
long long pread(handle h, void* buf, size_t n, uint64_t off);
long long pwrite(handle h, const void* buf, size_t n, uint64_t off);
bool size(handle h, uint64_t* len);
bool fsync(handle h);
bool same(handle h, const char* name);
bool close(handle h);

void out(const char* s, size_t n);  // standard output, unbuffered

}  // namespace os
