// Windows as its operators use it: names outside the ANSI code page, the
// console, the control events between the renames, the access rights of
// USERS.KOV. The parts of the Windows layer that need no system (the text
// a console is given, the gate of the control events) are checked on
// every system; the rest only where it runs on Windows, or wine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "ctrl.h"
#include "inst.h"
#include "os.h"
#include "progs.h"
#include "records.h"
#include "scene.h"
#include "texts.h"
#include "utf16.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#endif

namespace {

using namespace std::chrono_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A byte that is not UTF-8, as the test sees it come out: in the private
// use area, where no well-formed input lands.
char16_t mark(unsigned char b) { return (char16_t)(0xE000 + b); }

TEST(ConsoleText, Table) {
    struct textcase {
        const char* name;
        std::string in;
        std::u16string out;
    };
    const textcase cases[] = {
        {"ASCII", "Renaming USERS.KOV", u"Renaming USERS.KOV"},
        {"a line end becomes CR LF", "a\nb\n", u"a\r\nb\r\n"},
        {"the counter's backspaces pass", "\b\b\b\b\b12   ", u"\b\b\b\b\b12   "},
        {"two bytes", "\xCE\xA9\xCE\xBC", u"\u03A9\u03BC"},
        {"three bytes", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"the last of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\x7F\u07FF\uFFFF\U0010FFFF"},
        {"a CP-437 byte", "\x82t\xE9", std::u16string{mark(0x82), u't', mark(0xE9)}},
        {"a sequence cut at the end", "a\xE6\x97", std::u16string{u'a', mark(0xE6), mark(0x97)}},
        {"a sequence cut by ASCII", "\xCE" "A", std::u16string{mark(0xCE), u'A'}},
        {"an overlong slash", "\xC0\xAF", std::u16string{mark(0xC0), mark(0xAF)}},
        {"an overlong three", "\xE0\x80\xAF", std::u16string{mark(0xE0), mark(0x80), mark(0xAF)}},
        {"a surrogate", "\xED\xA0\x80", std::u16string{mark(0xED), mark(0xA0), mark(0x80)}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::u16string{mark(0xF4), mark(0x90), mark(0x80), mark(0x80)}},
        {"a lone continuation", "\x80", std::u16string{mark(0x80)}},
        {"bytes never in UTF-8", "\xF5\xFF", std::u16string{mark(0xF5), mark(0xFF)}},
        {"a NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const textcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string out = u"kept:";
        os::utf16(c.in.data(), c.in.size(), mark, &out);
        EXPECT_EQ(out, u"kept:" + c.out);
    }
}

// What goes to a file or a pipe is the bytes as they are, whatever they
// encode, with the line ends of the system.
TEST(ConsoleText, FilesGetTheBytes) {
    const std::string text = "Name: \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1, bytes \x82\xB0\xFF\xED\xA0\x80\b\b|\n";
    inst d;
    std::string got = d.inside([&] { EXPECT_EQ(os::native().out(text.data(), text.size()), 0); });
    EXPECT_EQ(got, text);
}

// The gate of the control events, driven as the handler drives it.
TEST(CtrlGate, Table) {
    using g = os::ctrlgate;
    // One step: hold, release (and what it says), or an event (and the
    // answer).
    struct step {
        enum { hold, release, interrupt, ending } what;
        int expect;  // release: 1 when the program is to end; event: the answer
    };
    struct gatecase {
        const char* name;
        std::vector<step> steps;
    };
    const gatecase cases[] = {
        {"outside a hold every event ends the program at once",
         {{step::interrupt, g::pass}, {step::ending, g::pass}}},
        {"a hold with nothing in it ends nothing", {{step::hold, 0}, {step::release, 0}}},
        {"an interrupt in a hold is kept for its end",
         {{step::hold, 0}, {step::interrupt, g::keep}, {step::interrupt, g::keep}, {step::release, 1}}},
        {"after the release they pass again",
         {{step::hold, 0}, {step::release, 0}, {step::interrupt, g::pass}, {step::release, 0}}},
        {"a new hold starts afresh",
         {{step::hold, 0}, {step::interrupt, g::keep}, {step::release, 1}, {step::hold, 0}, {step::release, 0}}},
    };
    for (const gatecase& c : cases) {
        SCOPED_TRACE(c.name);
        g gate(10s);
        for (const step& s : c.steps) switch (s.what) {
            case step::hold: gate.hold(); break;
            case step::release: EXPECT_EQ(gate.release() ? 1 : 0, s.expect); break;
            case step::interrupt: EXPECT_EQ(gate.on(g::interrupt), s.expect); break;
            case step::ending: EXPECT_EQ(gate.on(g::ending), s.expect); break;
            }
    }
}

// The console's end in a hold waits for the release, on the thread the
// system gives the handler, and the release then ends the program.
TEST(CtrlGate, EndingWaitsForTheRelease) {
    os::ctrlgate gate(20s);
    gate.hold();
    auto start = std::chrono::steady_clock::now();
    std::future<os::ctrlgate::answer> handler = std::async(std::launch::async, [&] {
        return gate.on(os::ctrlgate::ending);
    });
    EXPECT_EQ(handler.wait_for(300ms), std::future_status::timeout) << "the handler returned inside the hold";
    EXPECT_TRUE(gate.release());
    ASSERT_EQ(handler.wait_for(5s), std::future_status::ready) << "the release did not reach the handler";
    EXPECT_EQ(handler.get(), os::ctrlgate::pass);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// And no longer than the bound: past it the system would end the process
// whatever the handler did, so it does not stand in the way.
TEST(CtrlGate, EndingWaitsNoLongerThanTheBound) {
    os::ctrlgate gate(400ms);
    gate.hold();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gate.on(os::ctrlgate::ending), os::ctrlgate::pass);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 5s);
    EXPECT_TRUE(gate.release());
}

#ifdef _WIN32

namespace fs = std::filesystem;

// A name outside every ANSI code page: Greek, Japanese and Polish.
const std::string faraway = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC \xC5\x81\xC3\x93" "D\xC5\xB9";

fs::path u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
fs::path at(const inst& d, const std::string& name) { return fs::path(d.dir) / u8(name); }

// The names in a directory, in UTF-8 (inst::names takes the ANSI code
// page's, which has none of these).
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> all;
    for (auto& e : fs::directory_iterator(dir)) {
        std::u8string n = e.path().filename().u8string();
        all.emplace_back(n.begin(), n.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    ASSERT_TRUE(f.good()) << p;
}
std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return "<none>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}


// The directory operand comes from the command line as the system keeps
// it, and every name reaches the wide calls as it is spelled.
TEST(Windows, DirectoryOutsideTheAnsiCodePage) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        ASSERT_TRUE(fs::create_directory(at(d, faraway)));
        std::string old = records::olds(p.size, 3);
        write(at(d, faraway) / "USERS.KOV", old);
        write(at(d, faraway) / u8(faraway + ".TXT"), "a neighbour");
        args a = p.yes;
        a.push_back(faraway);
        result r = d.run(p.exe, a);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read(at(d, faraway) / "USERS.OLD"), old);
        EXPECT_EQ(read(at(d, faraway) / "USERS.KOV").size(), 3u * 2048);
        EXPECT_EQ(read(at(d, faraway) / u8(faraway + ".TXT")), "a neighbour");
        // Nothing written where it was started.
        EXPECT_EQ(names(d.dir), std::vector<std::string>{faraway});
    }
}

// A name in a diagnostic is the operand's UTF-8, byte for byte, on
// standard error that goes to a file.
TEST(Windows, NamesInDiagnosticsAreUtf8) {
    struct namecase {
        std::string operand;
    };
    const namecase cases[] = {{faraway}, {"caf\xC3\xA9"}, {"\xF0\x9F\x98\x80 plane 1"}};
    for (const prog& p : progs())
        for (const namecase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.operand);
            inst d;
            result r = d.run(p.exe, args{c.operand});
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, StartsWith(std::string(p.name) + ": cannot enter '" + c.operand + "': "));
            EXPECT_THAT(r.err, EndsWith("Try '" + std::string(p.name) + " --help' for more information.\n"));
        }
}

// The manual that --help points to is the text beside the program, which
// the .zip holds (.ci/run looks in each): there is no man on Windows.
TEST(Windows, HelpNamesTheManualBesideTheProgram) {
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        result r = d.run(p.exe, args{"--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, EndsWith("\nManual: " + std::string(p.name) + ".txt, beside " + p.name + ".exe\n"));
    }
}

// The layer itself: names in and out as UTF-8; bytes that are not UTF-8
// name nothing and make nothing.
TEST(Windows, NamesThroughTheWideCalls) {
    inst d;
    write(at(d, faraway + ".KOV"), "bytes");
    std::string seen;
    d.inside([&] {
        os::sys& s = os::native();
        std::vector<std::string> names;
        EXPECT_EQ(s.list(&names), 0);
        EXPECT_EQ(names, std::vector<std::string>{faraway + ".KOV"});
        os::info i;
        EXPECT_EQ(s.look((faraway + ".KOV").c_str(), false, &i), 0);
        EXPECT_EQ(i.k, os::kind::file);
        EXPECT_EQ(i.size, 5u);
        EXPECT_EQ(s.rename((faraway + ".KOV").c_str(), (faraway + ".OLD").c_str()), 0);
        os::handle h;
        EXPECT_EQ(s.openr((faraway + ".OLD").c_str(), true, &h, &i), 0);
        s.close(h);
        EXPECT_EQ(s.create("\xFF\xFE.KOV", &h), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_EQ(s.chdir("\xC0\xAF"), ERROR_NO_UNICODE_TRANSLATION);
    });
    EXPECT_EQ(read(at(d, faraway + ".OLD")), "bytes");
    EXPECT_EQ(names(d.dir), std::vector<std::string>{faraway + ".OLD"});
}

// The system's words for an error, in UTF-8, whole characters even where
// the buffer cuts them, without the full stop and line end.
TEST(Windows, WordsAreUtf8) {
    const os::err codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,     ERROR_DISK_FULL,
                             ERROR_NO_UNICODE_TRANSLATION, ERROR_SHARING_VIOLATION, 0x2345678};
    for (os::err e : codes) {
        SCOPED_TRACE(e);
        char full[300], cut[12];
        os::native().words(e, full, sizeof full);
        os::native().words(e, cut, sizeof cut);
        std::string w = full, c = cut;
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, w.data(), (int)w.size(), nullptr, 0) > 0, true)
            << w;
        EXPECT_EQ(w.find_first_of("\r\n"), std::string::npos) << w;
        EXPECT_NE(w.back(), '.');
        EXPECT_THAT(w, StartsWith(c));
        EXPECT_LT(c.size(), sizeof cut);
        EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.data(), (int)c.size(), nullptr, 0), 0) << c;
    }
}

// Lays the users old in d, and gives the KOV_FAULT setting for the fault
// `how` at the nth call c of a clean run of p.
std::string faultat(const prog& p, const inst& d, const std::string& old, os::call c, int nth,
                    const std::string& how) {
    auto lay = [&](const inst& e) { e.put("USERS.KOV", old); };
    long n = callno(p.faulty, lay, c, nth, p.yes);
    EXPECT_GT(n, 0);
    lay(d);
    return "KOV_FAULT=" + std::to_string(n) + ":" + how;
}

// A console control event while the users' names change waits for the
// renames, then ends the program as Ctrl-C does; outside them it ends the
// program at once. The event is sent the way the console sends it, to the
// handler the program installed, by the test layer (a real console could
// send neither a Ctrl-Break nor a close under wine).
TEST(Windows, ControlEventsWaitForTheRenames) {
    struct eventcase {
        const char* how;
        os::call c;
        int nth;
        bool held;  // the call lies between hold and release
    };
    const eventcase cases[] = {
        // The record's rename, then the users' two.
        {"ctrlc", os::call::rename, 1, true},        {"ctrlbreak", os::call::rename, 2, true},
        {"ctrlclose", os::call::rename, 3, true},    {"ctrlc", os::call::rename, 3, true},
        {"ctrlclose", os::call::rename, 2, true},    {"ctrlbreak", os::call::write, 1, false},
        {"ctrlclose", os::call::write, 1, false},
    };
    for (const prog& p : progs())
        for (const eventcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.how + " at " + os::callname(c.c) + " " +
                         std::to_string(c.nth));
            std::string old = records::olds(p.size, 3);
            inst d;
            std::string fault = faultat(p, d, old, c.c, c.nth, c.how);
            auto start = std::chrono::steady_clock::now();
            result r = d.run(p.faulty, "", {fault}, p.yes);
            EXPECT_EQ((DWORD)r.status, STATUS_CONTROL_C_EXIT);
            // What the run left, once, before it ends.
            std::string head = std::string(p.name) + ": interrupted";
            EXPECT_THAT(r.err, EndsWith(c.held ? head + " once the upgrade was done; UPGRADE.LOG says done\n"
                                               : head + "; nothing was replaced, and the next run removes " +
                                                     (p.size == 787 ? "ACTIONS.NEW and " : "") + "USERS.NEW\n"));
            EXPECT_EQ(r.err.find(head), r.err.rfind(head)) << r.err;
            if (c.held) {
                EXPECT_EQ(d.get("USERS.OLD"), old);
                EXPECT_EQ(d.get("USERS.KOV").size(), 3u * 2048);
                EXPECT_FALSE(d.has("USERS.NEW"));
                EXPECT_THAT(r.out, EndsWith(texts::alldone));
                // The release, not the bound, ended the wait.
                EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
            } else {
                EXPECT_EQ(d.get("USERS.KOV"), old);
                EXPECT_FALSE(d.has("USERS.OLD"));
            }
        }
}

// The access rights that copyextra carries take the handles as openr and
// create give them: reading the old descriptor, writing the new one's
// list. (Wine checks a handle's rights as Windows does.)
TEST(Windows, CopyextraHasTheRightsItNeeds) {
    inst d;
    d.put("A.KOV", "old");
    os::sys& s = os::native();
    os::handle from, to;
    os::info i;
    ASSERT_EQ(s.openr(d.path("A.KOV").c_str(), false, &from, &i), 0);
    ASSERT_EQ(s.create(d.path("B.KOV").c_str(), &to), 0);
    unsigned lost = 0;
    EXPECT_EQ(s.copyextra(from, to, &lost), 0);
    EXPECT_EQ(lost, 0u);
    s.close(from);
    s.close(to);
}

// The descriptor of a file as text: owner, group and access control list,
// and whether the list is protected from the directory's inheritance.
std::string rights(const fs::path& p) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &sd))
        return "<unreadable>";
    LPWSTR text = nullptr;
    std::string s = "<none>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr)) {
        s = std::string(text, text + wcslen(text));  // SDDL is ASCII
        LocalFree(text);
    }
    LocalFree(sd);
    return s;
}

// USERS.KOV's access rights go to the new USERS.KOV, whatever the
// directory would give a new file.
TEST(Windows, AccessRightsCarried) {
    // The owner, anyone may read, and nothing inherited from the directory.
    const wchar_t* want = L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FR;;;WD)";
    PSECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(want, SDDL_REVISION_1, &sd, nullptr));
    BOOL present, defaulted;
    PACL dacl;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        std::string old = records::olds(p.size, 2);
        d.put("USERS.KOV", old);
        d.put("PROBE", "");
        std::string fresh = rights(at(d, "PROBE"));
        std::wstring kov = at(d, "USERS.KOV").wstring();
        ASSERT_EQ(SetNamedSecurityInfoW(kov.data(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr),
                  (DWORD)ERROR_SUCCESS);
        std::string given = rights(at(d, "USERS.KOV"));
        if (given == fresh) {
            LocalFree(sd);
            GTEST_SKIP() << "this system keeps no access rights set on a file (wine makes them of the Unix "
                            "permission bits): "
                         << given;
        }
        std::remove(d.path("PROBE").c_str());
        result r = d.run(p.exe, p.yes);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(d.get("USERS.OLD"), old);
        EXPECT_EQ(rights(at(d, "USERS.OLD")), given);
        EXPECT_EQ(rights(at(d, "USERS.KOV")), given);
        EXPECT_THAT(r.err, Not(HasSubstr("could not be kept")));
    }
    LocalFree(sd);
}

// An UPGRADE.CUT whose access list lets another account write it is left
// unread, named on standard error; one that only its owner, the
// Administrators and the system may write is read, and carried.
TEST(Windows, ARecordPutAsideThatAnotherAccountCanWriteIsNotRead) {
    struct listcase {
        const wchar_t* sddl;
        bool left;
    };
    const listcase cases[] = {
        {L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FR;;;WD)", false},
        {L"D:P(A;;FA;;;OW)(A;;FA;;;BA)", false},
        {L"D:P(A;;FA;;;OW)(A;OICIIO;FA;;;WD)", false},  // for files made inside alone
        {L"D:P(A;;FA;;;OW)(A;;FW;;;WD)", true},
        {L"D:P(A;;FA;;;OW)(A;;FA;;;BU)", true},
        {L"D:P(A;;FA;;;OW)(A;;FR;;;WD)(A;;WD;;;WD)", true},  // it may give itself write
    };
    const std::string cut = "kov-upgrade record 1\r\nprogram: kovlift 1.0.0\r\ndate: 2026-01-01\r\n"
                            "merge: wrote ACTIONS.KOV (99 entries)\r\nstate: begun\r\n";
    for (const listcase& c : cases) {
        SCOPED_TRACE(std::string(c.sddl, c.sddl + wcslen(c.sddl)));
        inst d;
        d.put("USERS.KOV", records::olds(787, 2));
        d.put("ACTION.KOV", "h\na\nb\nc\n");
        d.put("TALKTYPE.KOV", "t\na\nb\nc\n");
        d.put("UPGRADE.CUT", cut);
        d.put("PROBE", "");
        std::string fresh = rights(at(d, "PROBE"));
        std::remove(d.path("PROBE").c_str());
        PSECURITY_DESCRIPTOR sd;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        BOOL present, defaulted;
        PACL dacl;
        ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
        std::wstring name = at(d, "UPGRADE.CUT").wstring();
        DWORD e = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr);
        LocalFree(sd);
        ASSERT_EQ(e, (DWORD)ERROR_SUCCESS);
        std::string given = rights(at(d, "UPGRADE.CUT"));
        if (given == fresh)
            GTEST_SKIP() << "this system keeps no access rights set on a file (wine makes them of the Unix "
                            "permission bits): "
                         << given;
        result r = d.run(kovlift, args{"--yes"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("kovlift: UPGRADE.CUT: another account can change it; not read\n") != std::string::npos,
                  c.left) << r.err;
        EXPECT_EQ(d.get("UPGRADE.LOG").find("by the run cut off on 2026-01-01") == std::string::npos, c.left);
        EXPECT_EQ(d.get("UPGRADE.CUT"), c.left ? cut : "<none>");
    }
}

// --- The console, where there is one -----------------------------------------
//
// Under wine a console that shows what is written to it comes with a
// terminal: the test windows.console runs these under a pseudo-terminal.

bool console(HANDLE* out) {
    *out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    return GetConsoleMode(*out, &mode) != 0;
}
#define NEEDS_CONSOLE(out)                                                                       \
    if (!console(&out)) {                                                                        \
        if (std::getenv("KOV_REQUIRE_CONSOLE")) FAIL() << "no console, though one was promised"; \
        GTEST_SKIP() << "no console here (the test windows.console runs this on one)";           \
    }

// The characters of the console's row at y, without the blanks at its end.
std::u16string row(HANDLE out, SHORT y) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(out, &info);
    std::u16string r((size_t)info.dwSize.X, u' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(out, reinterpret_cast<wchar_t*>(r.data()), (DWORD)r.size(), COORD{0, y}, &got);
    r.resize(got);
    while (!r.empty() && r.back() == u' ') r.pop_back();
    return r;
}
SHORT cursor(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(out, &info);
    return info.dwCursorPosition.Y;
}

// Names show as they are spelled, and a byte that is not UTF-8 as the
// console's code page shows it.
TEST(Console, TextShowsAsSpelled) {
    HANDLE out;
    NEEDS_CONSOLE(out);
    UINT cp = GetConsoleOutputCP();
    auto oem = [&](unsigned char b) {
        wchar_t w = 0;
        char c = (char)b;
        MultiByteToWideChar(cp == CP_UTF8 ? 437 : cp, 0, &c, 1, &w, 1);
        return (char16_t)w;
    };
    struct showcase {
        std::string text;
        std::u16string shown;
    };
    const showcase cases[] = {
        {"Renaming " + faraway, u"Renaming \u03A9\u03BC\u03AD\u03B3\u03B1 \u65E5\u672C \u0141\u00D3D\u0179"},
        {"count:     \b\b\b\b\b12   ", u"count:12"},
        {"dos \x82\xB0", std::u16string(u"dos ") + oem(0x82) + oem(0xB0)},
    };
    for (const showcase& c : cases) {
        SCOPED_TRACE(c.text);
        os::native().out("\n", 1);
        SHORT y = cursor(out);
        EXPECT_EQ(os::native().out(c.text.data(), c.text.size()), 0);
        EXPECT_EQ(row(out, y), c.shown);
    }
    os::native().out("\n", 1);
}

// And so from the program itself, to the console it was started on.
TEST(Console, ProgramShowsTheOperand) {
    HANDLE out;
    NEEDS_CONSOLE(out);
    for (const prog& p : progs()) {
        SCOPED_TRACE(p.name);
        inst d;
        std::wstring cmd = L"\"" + wide(p.exe) + L"\" \"" + wide(faraway) + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        ASSERT_TRUE(CreateProcessW(wide(p.exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   wide(d.dir).c_str(), &si, &pi));
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(pi.hProcess, &status);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        EXPECT_EQ(status, 2u);
        // Its two lines, the one that names the operand first.
        SHORT y = cursor(out);
        std::u16string said = row(out, (SHORT)(y - 2));
        std::u16string name(u"\u03A9\u03BC\u03AD\u03B3\u03B1 \u65E5\u672C \u0141\u00D3D\u0179");
        std::u16string prog(p.name, p.name + strlen(p.name));
        EXPECT_EQ(said.substr(0, prog.size() + 17 + name.size()), prog + u": cannot enter '" + name + u"'");
    }
}

// The console sends a Ctrl-C to every process on it: the tests let it pass.
BOOL WINAPI swallow(DWORD type) { return type == CTRL_C_EVENT; }

// A Ctrl-C that the console itself sends reaches the handler that the
// program installed: between the renames it waits for them, before them
// it ends the program at once.
TEST(Console, CtrlCFromTheConsole) {
    HANDLE out;
    NEEDS_CONSOLE(out);
    ASSERT_TRUE(SetConsoleCtrlHandler(swallow, TRUE));
    struct sentcase {
        os::call c;
        int nth;
        bool held;
    };
    const sentcase cases[] = {{os::call::rename, 2, true}, {os::call::write, 1, false}};
    for (const prog& p : progs())
        for (const sentcase& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": at " + os::callname(c.c) + " " + std::to_string(c.nth));
            std::string old = records::olds(p.size, 3);
            inst d;
            result r = d.run(p.faulty, "", {faultat(p, d, old, c.c, c.nth, "sendctrlc")}, p.yes);
            // Ours, either way: the end that the default handler gives on
            // Windows (wine's would end with 0), once standard error has
            // said what the run left.
            EXPECT_EQ((DWORD)r.status, STATUS_CONTROL_C_EXIT);
            std::string head = std::string(p.name) + ": interrupted";
            EXPECT_THAT(r.err, EndsWith(c.held ? head + " once the upgrade was done; UPGRADE.LOG says done\n"
                                               : head + "; nothing was replaced, and the next run removes " +
                                                     (p.size == 787 ? "ACTIONS.NEW and " : "") + "USERS.NEW\n"));
            if (c.held) {
                EXPECT_EQ(d.get("USERS.OLD"), old);
                EXPECT_EQ(d.get("USERS.KOV").size(), 3u * 2048);
                EXPECT_THAT(r.out, EndsWith(texts::alldone));
            } else {
                EXPECT_EQ(d.get("USERS.KOV"), old);
                EXPECT_EQ(d.get("USERS.OLD"), "<none>");
                EXPECT_THAT(r.out, Not(HasSubstr("Users Converted")));
            }
        }
    SetConsoleCtrlHandler(swallow, FALSE);
}

// Names in the reports by the console's output code page, output to a
// file or not: UTF-8 gives the board's letters in UTF-8, code page 437 the
// bytes as they are, any other code page and no console at all escapes.
TEST(Console, NamesByItsCodePage) {
    struct pagecase {
        UINT cp;  // 0: no console
        std::string shorttext;
    };
    const pagecase cases[] = {
        {CP_UTF8, "user\xe2\x95\xa7" "2"},
        {437, "user\xcf" "2"},
        {850, "user\\xcf2"},
        {0, "user\\xcf2"},
    };
    UINT was = GetConsoleOutputCP();
    std::string aside;
    for (const pagecase& c : cases) {
        SCOPED_TRACE(c.cp);
        if (c.cp == 0 ? was != 0 : !SetConsoleOutputCP(c.cp) || GetConsoleOutputCP() != c.cp) {
            aside += c.cp == 0 ? " no console: this process has one;"
                               : " code page " + std::to_string(c.cp) + ": this process has no console whose code "
                                 "page it can set (wine gives one only under a terminal, as windows.console does);";
            continue;
        }
        inst d;
        d.put("USERS.KOV", records::user("kerrin", "Kerrin", "a line") + records::user("user\xcf" "2", ""));
        result r = d.run(kovlift, args{"--check"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr("Record 1 would be dropped: shorttext \"" + c.shorttext + "\", longtext \"\".\n"));
    }
    if (was) SetConsoleOutputCP(was);
    if (aside.empty()) return;
    // The code pages' rows are the point: where none of them ran, the
    // test says it was skipped, and why.
    if (was == 0) GTEST_SKIP() << "rows stepped aside:" << aside;
    std::cout << "rows stepped aside:" << aside << "\n";
}

#endif

}  // namespace
