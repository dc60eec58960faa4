// The console: what the operator reads on standard output, diagnostics on
// standard error, the progress counter and the key.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"

namespace plat {

namespace {
const char* prog = "kov";
const char* where = nullptr;
err outfail = 0;  // the first write to standard output that failed
}

void sayn(const char* s, size_t n) {
    err e = os::get().out(s, n);
    if (e && !outfail) outfail = e;
}
void say(const char* s) { sayn(s, strlen(s)); }
err said() { return outfail; }

void sayf(const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n >= sizeof line) n = sizeof line - 1;
    sayn(line, (size_t)n);
}

// "\b\b\b\b\b%-5i" by hand: it is printed once per entry and per record,
// and printf's machinery costs kovlift 10 ms of a run of 32,767 users and
// 10,000 entries a list, more than the rest of a record's work (bench/run).
void count(int n) {
    char s[32] = "\b\b\b\b\b";
    char digits[12];
    int k = 0;
    unsigned v = n < 0 ? 0u - (unsigned)n : (unsigned)n;
    do digits[k++] = (char)('0' + v % 10);
    while ((v /= 10) > 0);
    int len = 5;
    if (n < 0) s[len++] = '-';
    while (k > 0) s[len++] = digits[--k];
    while (len < 10) s[len++] = ' ';
    sayn(s, (size_t)len);
}

// The head of a line on standard error: "PROG: ", or "PROG: DIR: ".
static std::string head() { return std::string(prog) + ": " + (where ? std::string(where) + ": " : ""); }

namespace {
std::string ending;  // what an interrupt says, without its head
}

// The line, headed as the program and its directory are now.
static void endline() {
    if (ending.empty()) return;
    std::string l = head() + ending + "\n";
    os::get().lastwords(l.data(), l.size());
}

void interrupted(const std::string& text) {
    ending = text;
    endline();
}

void program(const char* name) {
    prog = name;
    where = nullptr;
    endline();
}
void workdir(const char* dir) {
    where = dir;
    endline();
}

void toterm(const char* s) { os::get().toterm(s, strlen(s)); }

void tell(const char* name, err e) {
    char w[200];
    words(e, w, sizeof w);
    note("%s: %s", name, w);
}

// One line on standard error: head, then the formatted text.
static void line(const char* head, const char* fmt, va_list ap) {
    char buf[512];
    int n = snprintf(buf, sizeof buf, "%s", head);
    if (n < 0) n = 0;
    if ((size_t)n > sizeof buf / 2) n = (int)(sizeof buf / 2);
    int m = vsnprintf(buf + n, sizeof buf - (size_t)n, fmt, ap);
    if (m < 0) m = 0;
    size_t len = (size_t)n + (size_t)m;
    if (len > sizeof buf - 2) len = sizeof buf - 2;
    buf[len++] = '\n';
    os::get().errout(buf, len);
}

void note(const char* fmt, ...) {
    char head[256];
    if (where)
        snprintf(head, sizeof head, "%s: %s: ", prog, where);
    else
        snprintf(head, sizeof head, "%s: ", prog);
    va_list ap;
    va_start(ap, fmt);
    line(head, fmt, ap);
    va_end(ap);
}

void errline(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    line("", fmt, ap);
    va_end(ap);
}

int key(const char* question) { return os::get().key(question); }
bool ownconsole() { return os::get().ownconsole(); }
charset shows() { return os::get().shows(); }

}  // namespace plat
