// The Windows side of the platform layer.
#include <windows.h>
#include <conio.h>

#include "fault.h"
#include "os.h"
#include "platform.h"

namespace os {

static const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

handle openr(const char* name) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open: it is
    // no file to read.
    HANDLE h = CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? none : (handle)h;
}

handle openw(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? none : (handle)h;
}

static OVERLAPPED at(uint64_t off) {
    OVERLAPPED o = {};
    o.Offset = (DWORD)(off & 0xffffffffu);
    o.OffsetHigh = (DWORD)(off >> 32);
    return o;
}

long long pread(handle h, void* buf, size_t n, uint64_t off) {
    char* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED o = at(off + done);
        DWORD want = n - done > 0x40000000u ? 0x40000000u : (DWORD)(n - done), got = 0;
        if (!ReadFile((HANDLE)h, p + done, want, &got, &o)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return (long long)done;
}

long long pwrite(handle h, const void* buf, size_t n, uint64_t off) {
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED o = at(off + done);
        DWORD want = n - done > 0x40000000u ? 0x40000000u : (DWORD)(n - done), put = 0;
        if (!WriteFile((HANDLE)h, p + done, want, &put, &o) || put == 0) return -1;
        done += put;
    }
    return (long long)done;
}

bool size(handle h, uint64_t* len) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx((HANDLE)h, &s)) return false;
    *len = (uint64_t)s.QuadPart;
    return true;
}

bool fsync(handle h) {
    if (FlushFileBuffers((HANDLE)h)) return true;
    // A device such as NUL cannot be flushed; there is nothing to lose.
    DWORD e = GetLastError();
    return e == ERROR_INVALID_HANDLE || e == ERROR_INVALID_FUNCTION;
}

bool same(handle h, const char* name) {
    HANDLE other = CreateFileA(name, 0, share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle((HANDLE)h, &a) &&
                GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

bool close(handle h) { return CloseHandle((HANDLE)h) != 0; }

// The console's line end here is CR LF, as the C library's text mode would
// write it; everything else passes as it is.
void out(const char* s, size_t n) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    char buf[512];
    size_t k = 0;
    for (size_t i = 0; i <= n; i++) {
        if (i == n || k + 2 > sizeof buf) {
            DWORD put;
            for (size_t from = 0; from < k; from += put)
                if (!WriteFile(h, buf + from, (DWORD)(k - from), &put, nullptr) || put == 0) return;
            k = 0;
            if (i == n) break;
        }
        if (s[i] == '\n') buf[k++] = '\r';
        buf[k++] = s[i];
    }
}

}  // namespace os

namespace plat {

bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

bool remove(const char* name) {
    // DeleteFile never removes a directory.
    if (fault::hit()) return false;
    return DeleteFileA(name) != 0;
}

bool rename(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING a move refuses an existing name;
    // write-through makes it durable before it returns.
    if (fault::hit()) return false;
    return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

void syncdir() {
    // The renames were written through already.
    fault::hit();
}

void today(int* year, int* month, int* day) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    *year = t.wYear;
    *month = t.wMonth;
    *day = t.wDay;
}

int key() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (GetFileType(in) != FILE_TYPE_CHAR) {
        unsigned char c;
        DWORD got = 0;
        return ReadFile(in, &c, 1, &got, nullptr) && got == 1 ? c : -1;
    }
    // _getch reads without echo or Enter. An arrow or function key gives 0
    // or 0xE0 and then its own code, which is read and dropped.
    int c = _getch();
    if (c == 0 || c == 0xE0) _getch();
    return c;
}

}  // namespace plat
