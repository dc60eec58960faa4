// The Windows side of the system interface.
//
// The interface speaks UTF-8. Every name is converted to UTF-16 at the
// call and goes to the wide calls, so that a name outside the ANSI code
// page is reached as it is spelled; what comes back from the system (the
// names of a directory, its words for an error) is converted to UTF-8.
#include <windows.h>
#include <aclapi.h>
#include <conio.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ctrl.h"
#include "winsys.h"
#include "utf16.h"

namespace os {

namespace {

// Every file may still be renamed or deleted while we hold it open: the
// replacement renames USERS.KOV while its lock is held.
const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

err fail() { return (err)GetLastError(); }

// A name for the wide calls. Bytes that are not UTF-8 spell no name here:
// the call fails with the system's reason.
err widen(const char* s, std::wstring* w) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
    if (n <= 0) return fail();
    w->resize((size_t)n);
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, w->data(), n) != n) return fail();
    w->resize((size_t)n - 1);
    return 0;
}

// What the system says, in UTF-8. A lone surrogate (NTFS allows one in a
// name) becomes U+FFFD: it has no UTF-8.
std::string narrow(const wchar_t* w, int len = -1) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "";
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
    if (len < 0) s.resize((size_t)n - 1);
    return s;
}

OVERLAPPED at(uint64_t off) {
    OVERLAPPED o = {};
    o.Offset = (DWORD)(off & 0xffffffffu);
    o.OffsetHigh = (DWORD)(off >> 32);
    return o;
}

// Whether a standard handle is a console. GetConsoleMode succeeds on one
// alone; a file, a pipe or the null device (which GetFileType also calls
// a character device) fail it.
bool stdconsole(DWORD which, HANDLE* h) {
    *h = GetStdHandle(which);
    DWORD mode;
    return GetConsoleMode(*h, &mode) != 0;
}
bool stdconsole(DWORD which) {
    HANDLE h;
    return stdconsole(which, &h);
}

// A byte that is not UTF-8 as the console showed bytes before it was
// given UTF-16: in its output code page, or where that is UTF-8 itself
// in DOS's, which the old installations' texts are written in.
char16_t lone(unsigned char b) {
    UINT cp = GetConsoleOutputCP();
    wchar_t w = 0xFFFD;
    char c = (char)b;
    if (cp == CP_UTF8 || cp == 0 || MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, &c, 1, &w, 1) != 1)
        MultiByteToWideChar(437, 0, &c, 1, &w, 1);
    return (char16_t)w;
}

// To a console as UTF-16, so that names show as they are spelled
// whatever its code page.
err write_console(HANDLE h, const char* s, size_t n) {
    std::u16string t;
    utf16(s, n, lone, &t);
    const wchar_t* w = reinterpret_cast<const wchar_t*>(t.data());
    size_t left = t.size();
    while (left > 0) {
        // Older consoles refuse one large write; a few thousand characters
        // at a time is what they take.
        DWORD want = left > 8192 ? 8192 : (DWORD)left, put = 0;
        if (!WriteConsoleW(h, w, want, &put, nullptr)) return fail();
        // Wine's console says 0 for a write that scrolled it, all of which
        // is on the screen.
        if (put == 0 || put > want) put = want;
        w += put;
        left -= put;
    }
    return 0;
}

err write_all(DWORD which, const char* s, size_t n) {
    HANDLE h;
    if (stdconsole(which, &h)) return write_console(h, s, n);
    // To a file or a pipe the bytes as they are, whatever they encode;
    // the line end here is CR LF, as the C library's text mode would
    // write it.
    char buf[512];
    size_t k = 0;
    for (size_t i = 0; i <= n; i++) {
        if (i == n || k + 2 > sizeof buf) {
            DWORD put;
            for (size_t from = 0; from < k; from += put) {
                if (!WriteFile(h, buf + from, (DWORD)(k - from), &put, nullptr)) return fail();
                if (put == 0) return ERROR_WRITE_FAULT;
            }
            k = 0;
            if (i == n) break;
        }
        if (s[i] == '\n') buf[k++] = '\r';
        buf[k++] = s[i];
    }
    return 0;
}

// What a file system or this process cannot take of a security
// descriptor: no failure, but a word.
bool refused(DWORD e) {
    switch (e) {
    case ERROR_ACCESS_DENIED: case ERROR_PRIVILEGE_NOT_HELD: case ERROR_INVALID_OWNER:
    case ERROR_INVALID_PRIMARY_GROUP: case ERROR_NOT_SUPPORTED: case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
        return true;
    default: return false;
    }
}

// Gives the file the owner and the group of the old one where they differ
// from those it was made with. That takes WRITE_OWNER, which create does
// not ask for, so that a user who may not have it still makes the file.
DWORD giveowner(HANDLE to, PSID owner, PSID group) {
    PSID mine = nullptr, ours = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD e = GetSecurityInfo(to, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &mine,
                              &ours, nullptr, nullptr, &sd);
    if (e) return e;
    SECURITY_INFORMATION what = 0;
    if (owner && (!mine || !EqualSid(owner, mine))) what |= OWNER_SECURITY_INFORMATION;
    if (group && (!ours || !EqualSid(group, ours))) what |= GROUP_SECURITY_INFORMATION;
    LocalFree(sd);
    if (!what) return 0;
    HANDLE h = ReOpenFile(to, WRITE_OWNER, share, 0);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    e = SetSecurityInfo(h, SE_FILE_OBJECT, what, owner, group, nullptr, nullptr);
    CloseHandle(h);
    return e;
}

// Just within the five seconds that Windows gives the handler of a closed
// console, a log-off or a shutdown before it ends the process itself.
// Never destroyed: an event may come while the program exits.
ctrlgate& gate() {
    static ctrlgate* g = new ctrlgate(std::chrono::milliseconds(4500));
    return *g;
}

BOOL WINAPI onctrl(DWORD type) { return consolectrl(type) ? TRUE : FALSE; }

// What an interrupt says (lastwords), read on the thread the console
// event comes on: two buffers, the one in use whole before it is named.
struct said {
    char s[1024];
    size_t n = 0;
} last[2];
std::atomic<int> lastin{-1};
std::mutex saying;
bool said_ = false;

// Once, whoever ends the program first; the other, on its way to end it
// too, waits until the line is out.
void sayleft() {
    std::lock_guard<std::mutex> l(saying);
    int at = lastin.load();
    if (at >= 0 && !said_) write_all(STD_ERROR_HANDLE, last[at].s, last[at].n);
    said_ = true;
}

// A move within the folder, written through to the disk before it returns.
err move(const char* from, const char* to, DWORD how) {
    std::wstring a, b;
    if (err e = widen(from, &a)) return e;
    if (err e = widen(to, &b)) return e;
    return MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_WRITE_THROUGH | how) ? 0 : fail();
}

}  // namespace

err windows::openr(const char* name, bool follow, handle* h, info* i) {
    std::wstring w;
    if (err e = widen(name, &w)) return e;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    // GENERIC_READ holds READ_CONTROL, which copyextra reads the
    // security descriptor with.
    HANDLE f = CreateFileW(w.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (f == INVALID_HANDLE_VALUE) return fail();
    *h = (handle)f;
    if (GetFileType(f) != FILE_TYPE_DISK) {
        *i = info{};
        i->k = kind::other;
        return 0;
    }
    return stat(*h, i);
}

err windows::create(const char* name, handle* h) {
    std::wstring w;
    if (err e = widen(name, &w)) return e;
    // CREATE_NEW refuses any name that exists. WRITE_DAC, which an
    // owner always has, lets copyextra give the file its access rights
    // before its first byte.
    HANDLE f = CreateFileW(w.c_str(), GENERIC_WRITE | WRITE_DAC, share, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f == INVALID_HANDLE_VALUE) return fail();
    *h = (handle)f;
    return 0;
}

err windows::read(handle h, void* buf, size_t n, uint64_t off, size_t* got) {
    char* p = static_cast<char*>(buf);
    *got = 0;
    while (*got < n) {
        OVERLAPPED o = at(off + *got);
        DWORD want = n - *got > 0x40000000u ? 0x40000000u : (DWORD)(n - *got), r = 0;
        if (!ReadFile((HANDLE)h, p + *got, want, &r, &o)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return fail();
        }
        if (r == 0) break;
        *got += r;
    }
    return 0;
}

err windows::write(handle h, const void* buf, size_t n, uint64_t off) {
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED o = at(off + done);
        DWORD want = n - done > 0x40000000u ? 0x40000000u : (DWORD)(n - done), put = 0;
        if (!WriteFile((HANDLE)h, p + done, want, &put, &o)) return fail();
        if (put == 0) return ERROR_DISK_FULL;
        done += put;
    }
    return 0;
}

// The allocation of a file is apart from its length on NTFS as on FAT: the
// room taken ahead is given back where the length ends.
err windows::reserve(handle h, uint64_t n) {
    FILE_ALLOCATION_INFO a;
    a.AllocationSize.QuadPart = (LONGLONG)n;
    return SetFileInformationByHandle((HANDLE)h, FileAllocationInfo, &a, sizeof a) ? 0 : fail();
}

err windows::trim(handle h) {
    uint64_t len = 0;
    if (err e = size(h, &len)) return e;
    return reserve(h, len);
}

err windows::size(handle h, uint64_t* len) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx((HANDLE)h, &s)) return fail();
    *len = (uint64_t)s.QuadPart;
    return 0;
}

err windows::sync(handle h) { return FlushFileBuffers((HANDLE)h) ? 0 : fail(); }
err windows::close(handle h) { return CloseHandle((HANDLE)h) ? 0 : fail(); }

err windows::lock(handle h) {
    OVERLAPPED o = {};
    if (LockFileEx((HANDLE)h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &o))
        return 0;
    return fail();
}

err windows::stat(handle h, info* i) {
    BY_HANDLE_FILE_INFORMATION f;
    if (!GetFileInformationByHandle((HANDLE)h, &f)) return fail();
    *i = info{};
    i->k = (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kind::dir : kind::file;
    i->dev = f.dwVolumeSerialNumber;
    i->ino = (uint64_t)f.nFileIndexHigh << 32 | f.nFileIndexLow;
    i->links = f.nNumberOfLinks;
    i->size = (uint64_t)f.nFileSizeHigh << 32 | f.nFileSizeLow;
    i->allocated = i->size;
    // A read-only file cannot be deleted or replaced, though it can be
    // renamed.
    if (f.dwFileAttributes & FILE_ATTRIBUTE_READONLY) i->noremove = ERROR_ACCESS_DENIED;
    return 0;
}

// No owners or permission bits here: a file's access rights are its
// security descriptor, which copyextra carries.
err windows::chown(handle, int64_t, int64_t) { return 0; }
err windows::chmod(handle, uint32_t) { return 0; }

// The access control list as it stands (protected from the directory's
// inheritance where it was), then the owner and the group where this
// process may give them. The audit list is left: reading it takes a
// privilege that an operator's run does not hold.
err windows::copyextra(handle from, handle to, unsigned* lost) {
    // A volume that keeps no access rights (FAT) has none to carry.
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW((HANDLE)to, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        !(flags & FILE_PERSISTENT_ACLS))
        return 0;
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD e = GetSecurityInfo((HANDLE)from, SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, &group, &dacl, nullptr, &sd);
    if (e) {
        if (!refused(e)) return (err)e;
        *lost |= extra_rights;
        return 0;
    }
    SECURITY_DESCRIPTOR_CONTROL c = 0;
    DWORD revision;
    GetSecurityDescriptorControl(sd, &c, &revision);
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((c & SE_DACL_PROTECTED)
                                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    // A null list (every right to everyone) is carried as one; a
    // descriptor without one leaves the new file's as it was made.
    e = (c & SE_DACL_PRESENT) ? SetSecurityInfo((HANDLE)to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr)
                              : 0;
    if (!e || refused(e)) {
        if (e) *lost |= extra_rights;
        e = giveowner((HANDLE)to, owner, group);
        if (e && refused(e)) {
            *lost |= extra_rights;
            e = 0;
        }
    }
    LocalFree(sd);
    return (err)e;
}

// The owner and the access list of the security descriptor: an owner
// that is this process's user, the Administrators or the system itself,
// and no entry that lets any other account write the file or its rights.
// A volume that keeps no access rights (FAT, exFAT) lets anyone.
err windows::whose(handle h, holder* o) {
    *o = holder{};
    o->decided = true;
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW((HANDLE)h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        !(flags & FILE_PERSISTENT_ACLS)) {
        o->owners = false;
        return 0;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (DWORD e = GetSecurityInfo((HANDLE)h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &sd))
        return (err)e;
    HANDLE token = nullptr;
    std::vector<unsigned char> user(256);
    DWORD need = 0;
    bool known = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                 GetTokenInformation(token, TokenUser, user.data(), (DWORD)user.size(), &need);
    err e = known ? 0 : fail();
    if (token) CloseHandle(token);
    if (e) {
        LocalFree(sd);
        return e;
    }
    PSID me = ((TOKEN_USER*)user.data())->User.Sid;
    unsigned char admins[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE], rights[SECURITY_MAX_SID_SIZE],
        creator[SECURITY_MAX_SID_SIZE];
    DWORD na = sizeof admins, ns = sizeof system, nr = sizeof rights, nc = sizeof creator;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &na);
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &ns);
    CreateWellKnownSid(WinCreatorOwnerRightsSid, nullptr, rights, &nr);
    CreateWellKnownSid(WinCreatorOwnerSid, nullptr, creator, &nc);
    auto ours = [&](PSID s) { return EqualSid(s, (PSID)admins) || EqualSid(s, (PSID)system); };
    o->owner = owner && EqualSid(owner, me) ? holder::self : owner && ours(owner) ? holder::system : holder::other;
    // OWNER RIGHTS is the owner, judged above; CREATOR OWNER is a mark
    // for new files, which grants nothing here.
    auto owners = [&](PSID s) { return EqualSid(s, (PSID)rights) || EqualSid(s, (PSID)creator); };
    // No list at all: every right to everyone.
    o->others = dacl == nullptr;
    const DWORD writes = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; dacl && i < dacl->AceCount && !o->others; i++) {
        void* a = nullptr;
        if (!GetAce(dacl, i, &a)) continue;
        ACE_HEADER* head = (ACE_HEADER*)a;
        // Entries that only pass on to new files inside are no one's here.
        if (head->AceType != ACCESS_ALLOWED_ACE_TYPE || (head->AceFlags & INHERIT_ONLY_ACE)) continue;
        ACCESS_ALLOWED_ACE* ace = (ACCESS_ALLOWED_ACE*)a;
        PSID who = (PSID)&ace->SidStart;
        if ((ace->Mask & writes) && !EqualSid(who, me) && !ours(who) && !owners(who)) o->others = true;
    }
    LocalFree(sd);
    return 0;
}

// Windows keeps a file's access rights in its security descriptor, which
// copyextra carries whole: there is no POSIX list to read or give.
err windows::getacl(const char*, acl* a) {
    *a = acl{};
    return 0;
}
err windows::setacl(handle, const acl&) { return 0; }

err windows::list(std::vector<std::string>* names) {
    names->clear();
    WIN32_FIND_DATAW d;
    HANDLE f = FindFirstFileW(L"*", &d);
    if (f == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : fail();
    do {
        if (wcscmp(d.cFileName, L".") != 0 && wcscmp(d.cFileName, L"..") != 0)
            names->push_back(narrow(d.cFileName));
    } while (FindNextFileW(f, &d));
    err e = GetLastError() == ERROR_NO_MORE_FILES ? 0 : fail();
    FindClose(f);
    return e;
}

err windows::look(const char* name, bool follow, info* i) {
    *i = info{};
    std::wstring w;
    if (err e = widen(name, &w)) return e;
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        err e = fail();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : e;
    }
    if (!follow && (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        i->k = kind::link;
        return 0;
    }
    HANDLE f = CreateFileW(w.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        i->k = (a & FILE_ATTRIBUTE_DIRECTORY) ? kind::dir : kind::file;
        return 0;
    }
    err e = stat((handle)f, i);
    if (!e && i->k == kind::file && GetFileType(f) != FILE_TYPE_DISK) i->k = kind::other;
    CloseHandle(f);
    return e;
}

err windows::writable(const char* name) {
    std::wstring w;
    if (err e = widen(name, &w)) return e;
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return fail();
    // A folder's read-only attribute stops nothing: Explorer uses it
    // for its own ends.
    if (a & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (a & FILE_ATTRIBUTE_READONLY) ? ERROR_ACCESS_DENIED : 0;
}

err windows::remove(const char* name) {
    std::wstring w;
    if (err e = widen(name, &w)) return e;
    return DeleteFileW(w.c_str()) ? 0 : fail();
}

// Without MOVEFILE_REPLACE_EXISTING a move refuses an existing name;
// write-through makes it durable before it returns.
err windows::rename(const char* from, const char* to) { return move(from, to, 0); }
err windows::replace(const char* from, const char* to) { return move(from, to, MOVEFILE_REPLACE_EXISTING); }

err windows::link(const char* from, const char* to) {
    std::wstring a, b;
    if (err e = widen(from, &a)) return e;
    if (err e = widen(to, &b)) return e;
    return CreateHardLinkW(b.c_str(), a.c_str(), nullptr) ? 0 : fail();
}

// The renames were written through already.
err windows::syncdir() { return 0; }

err windows::chdir(const char* dir) {
    std::wstring w;
    if (err e = widen(dir, &w)) return e;
    return SetCurrentDirectoryW(w.c_str()) ? 0 : fail();
}

err windows::fs(fsinfo* f) {
    *f = fsinfo{};
    DWORD sectors, bytes, freeclusters, clusters;
    if (!GetDiskFreeSpaceW(nullptr, &sectors, &bytes, &freeclusters, &clusters)) return fail();
    f->block = (uint64_t)sectors * bytes;
    // What this user may take (a quota may hold it below the disk's).
    ULARGE_INTEGER mine;
    if (!GetDiskFreeSpaceExW(L".", &mine, nullptr, nullptr)) return fail();
    f->free = f->block ? mine.QuadPart / f->block : 0;
    // NTFS and FAT keep a file's map in the MFT or the FAT, apart from its
    // clusters.
    f->mapped = false;
    return 0;
}

err windows::out(const char* s, size_t n) { return write_all(STD_OUTPUT_HANDLE, s, n); }
err windows::errout(const char* s, size_t n) { return write_all(STD_ERROR_HANDLE, s, n); }

void windows::toterm(const char* s, size_t n) {
    // Only when the key comes from the console and the output goes
    // elsewhere: a question asked into a log file would wait unseen.
    if (!stdconsole(STD_INPUT_HANDLE) || stdconsole(STD_OUTPUT_HANDLE)) return;
    // GetConsoleMode, which tells a console, needs the right to read.
    HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (con == INVALID_HANDLE_VALUE) return;
    write_console(con, s, n);
    CloseHandle(con);
}

int windows::key(const char*) {
    HANDLE in;
    if (!stdconsole(STD_INPUT_HANDLE, &in)) {
        unsigned char c;
        DWORD got = 0;
        return ReadFile(in, &c, 1, &got, nullptr) && got == 1 ? c : -1;
    }
    // Keys typed before the question are not its answer.
    FlushConsoleInputBuffer(in);
    // _getch reads without echo or Enter. An arrow or function key gives
    // 0 or 0xE0 and then its own code, which is read and dropped.
    int c = _getch();
    if (c == 0 || c == 0xE0) _getch();
    return c;
}

bool windows::ownconsole() {
    // A console that only this process is attached to was made for it:
    // a double click in the file manager.
    DWORD list[2];
    return GetConsoleProcessList(list, 2) == 1 && stdconsole(STD_OUTPUT_HANDLE);
}

// The handler stays for the whole run, answering as the gate says.
void windows::start() { SetConsoleCtrlHandler(onctrl, TRUE); }

void windows::hold() { gate().hold(); }
// What came while held ends the program now, as the default handler
// would have at once, once it has said what the run left.
void windows::release() {
    if (!gate().release()) return;
    sayleft();
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void windows::lastwords(const char* s, size_t n) {
    int at = lastin.load() == 0 ? 1 : 0;
    last[at].n = n < sizeof last[at].s ? n : sizeof last[at].s;
    memcpy(last[at].s, s, last[at].n);
    lastin.store(at);
}

// Access rights bind every user here; nothing is set aside for one.
bool windows::privileged() { return false; }
void windows::mayown(int64_t, int64_t, bool* owner, bool* group) { *owner = *group = true; }
// No numbered owners here (meta's ids are -1): nothing asks.
std::string windows::account(int64_t id, bool) { return std::to_string(id); }
bool windows::groups(int64_t, std::vector<int64_t>*) { return false; }
bool windows::members(int64_t, std::vector<std::string>* names) {
    names->clear();
    return false;
}
void windows::self(int64_t* uid, int64_t* gid) { *uid = *gid = -1; }
// The rights here are the folder's, not the volume's: no table to read.
bool windows::mountof(std::string*, std::string*) { return false; }

charset windows::shows() {
    // 0 where no console is attached: the output goes to a file or a pipe
    // with nothing to read it as.
    switch (GetConsoleOutputCP()) {
    case CP_UTF8: return charset::utf8;
    case 437: return charset::cp437;
    default: return charset::escaped;
    }
}

void windows::clock(stamp* s) {
    // One reading of the clock, and its local time from it, so that the
    // two cannot straddle a minute.
    SYSTEMTIME l, u;
    GetSystemTime(&u);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &u, &l)) l = u;
    *s = stamp{l.wYear, l.wMonth, l.wDay, l.wHour, l.wMinute, 0};
    FILETIME fl, fu;
    SystemTimeToFileTime(&l, &fl);
    SystemTimeToFileTime(&u, &fu);
    auto minutes = [](const FILETIME& f) {
        return (long long)((((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime) / 10000000 / 60);
    };
    s->offset = (int)(minutes(fl) - minutes(fu));
}

std::string windows::cwd() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return "";
    std::wstring w(n, L'\0');
    DWORD got = GetCurrentDirectoryW(n, w.data());
    if (got == 0 || got >= n) return "";
    return narrow(w.c_str(), (int)got);
}

void windows::today(int* year, int* month, int* day) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    *year = t.wYear;
    *month = t.wMonth;
    *day = t.wDay;
}

cause windows::why(err e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return cause::missing;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return cause::exists;
    case ERROR_NOT_SUPPORTED: case ERROR_INVALID_FUNCTION: case ERROR_CALL_NOT_IMPLEMENTED: return cause::unsupported;
    case ERROR_LOCK_VIOLATION: case ERROR_SHARING_VIOLATION: return cause::busy;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return cause::nospace;
    case ERROR_FILE_TOO_LARGE: return cause::toolarge;
    case ERROR_DIRECTORY: return cause::isdir;
    case ERROR_NO_DATA: case ERROR_BROKEN_PIPE: return cause::closed;
    case ERROR_TOO_MANY_OPEN_FILES: return cause::handles;
    case ERROR_ACCESS_DENIED: case ERROR_PRIVILEGE_NOT_HELD: return cause::denied;
    default: return cause::other;
    }
}

err windows::code(cause c) {
    switch (c) {
    case cause::missing: return ERROR_FILE_NOT_FOUND;
    case cause::exists: return ERROR_FILE_EXISTS;
    case cause::unsupported: return ERROR_NOT_SUPPORTED;
    case cause::busy: return ERROR_LOCK_VIOLATION;
    case cause::nospace: return ERROR_DISK_FULL;
    case cause::toolarge: return ERROR_FILE_TOO_LARGE;
    case cause::isdir: return ERROR_DIRECTORY;
    case cause::closed: return ERROR_NO_DATA;
    case cause::handles: return ERROR_TOO_MANY_OPEN_FILES;
    case cause::denied: return ERROR_ACCESS_DENIED;
    case cause::other: return ERROR_GEN_FAILURE;
    }
    return ERROR_GEN_FAILURE;
}

void windows::words(err e, char* buf, size_t n) {
    if (n == 0) return;
    wchar_t w[512];
    DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD)e, 0,
                               w, sizeof w / sizeof w[0], nullptr);
    // Without the closing full stop and line end.
    while (len > 0 && (w[len - 1] == L'\r' || w[len - 1] == L'\n' || w[len - 1] == L' ' || w[len - 1] == L'.'))
        len--;
    if (len == 0) {
        snprintf(buf, n, "Error %d", e);
        return;
    }
    std::string s = narrow(w, (int)len);
    // Cut where it must be, between two characters.
    size_t k = s.size() < n - 1 ? s.size() : n - 1;
    while (k > 0 && k < s.size() && ((unsigned char)s[k] & 0xC0) == 0x80) k--;
    memcpy(buf, s.data(), k);
    buf[k] = 0;
}

int consolectrl(unsigned long type) {
    switch (type) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT:
        if (gate().on(ctrlgate::interrupt) == ctrlgate::keep) return 1;
        // Ended here, as the default handler would (wine's ends with 0),
        // once it has said what the run left.
        sayleft();
        ExitProcess(STATUS_CONTROL_C_EXIT);
    case CTRL_CLOSE_EVENT: case CTRL_LOGOFF_EVENT: case CTRL_SHUTDOWN_EVENT:
        if (gate().on(ctrlgate::ending) == ctrlgate::keep) return 1;
        // The system ends the program now: what the run left, where
        // standard error still goes somewhere.
        sayleft();
        return 0;
    default: return 0;
    }
}

void arguments(int* argc, char*** argv) {
    // The command line as the system keeps it, split as the C library
    // splits it; the words live for the rest of the run.
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!w) return;  // main's own, then: better than none
    static std::vector<std::string> words;
    static std::vector<char*> list;
    for (int i = 0; i < n; i++) words.push_back(narrow(w[i]));
    LocalFree(w);
    for (std::string& s : words) list.push_back(s.data());
    list.push_back(nullptr);
    *argc = n;
    *argv = list.data();
}

sys& native() {
    static windows w;
    return w;
}

}  // namespace os
