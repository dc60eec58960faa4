#include "inst.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

const char* const kovlift = KOVLIFT_EXE;
const char* const kovhop = KOVHOP_EXE;
const char* const kovlift_faults = KOVLIFT_FAULTS_EXE;
const char* const kovhop_faults = KOVHOP_FAULTS_EXE;

inst::inst() {
    std::string t = (fs::temp_directory_path() / "kovXXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    dir = t;
}

inst::~inst() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::string inst::path(const std::string& name) const { return dir + "/" + name; }

void inst::put(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    if (!f) throw std::runtime_error("cannot write " + name);
}

std::string inst::get(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    if (!f) return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool inst::has(const std::string& name) const {
    std::error_code ec;
    return fs::symlink_status(path(name), ec).type() != fs::file_type::not_found;
}

void inst::mkdir(const std::string& name) const { fs::create_directory(path(name)); }

void inst::symlink(const std::string& name, const std::string& target) const {
    fs::create_symlink(target, path(name));
}

std::string inst::names() const {
    std::set<std::string> all;
    for (auto& e : fs::directory_iterator(dir)) all.insert(e.path().filename().string());
    std::string s;
    for (auto& n : all) s += (s.empty() ? "" : " ") + n;
    return s;
}

static std::string slurp(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    return s;
}

result inst::run(const char* prog, const std::string& input,
                 const std::vector<std::string>& env) const {
    return wait(spawn(prog, input, env));
}

inst::child inst::spawn(const char* prog, const std::string& input,
                        const std::vector<std::string>& env) const {
    // Input and output go through files outside the installation, so the
    // directory holds only what the program made.
    char in[] = "/tmp/kovinXXXXXX", out[] = "/tmp/kovoutXXXXXX";
    int ifd = mkstemp(in), ofd = mkstemp(out);
    if (ifd < 0 || ofd < 0) throw std::runtime_error("mkstemp");
    unlink(in);
    unlink(out);
    if (write(ifd, input.data(), input.size()) != (ssize_t)input.size())
        throw std::runtime_error("stdin");
    lseek(ifd, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(ifd, 0);
        dup2(ofd, 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a = argv(prog);
        execvp(a[0], a.data());
        _exit(127);
    }
    close(ifd);
    return {pid, ofd};
}

result inst::wait(child c) {
    int st = 0;
    waitpid(c.pid, &st, 0);
    lseek(c.out, 0, SEEK_SET);
    result r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(c.out)};
    close(c.out);
    return r;
}

std::vector<char*> argv(const char* prog) {
    static std::vector<std::string> words;
    words.clear();
#ifdef KOV_EMULATOR
    std::string e = KOV_EMULATOR;
    for (size_t at = 0, bar; at <= e.size(); at = bar + 1) {
        bar = e.find('|', at);
        if (bar == std::string::npos) bar = e.size();
        words.push_back(e.substr(at, bar - at));
    }
#endif
    words.push_back(prog);
    std::vector<char*> v;
    for (auto& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
}

std::string field5(int n) {
    char b[16];
    snprintf(b, sizeof b, "%-5i", n);
    return b;
}

std::string counter(std::initializer_list<int> shown) {
    std::string s = field5(0);
    for (int n : shown) s += "\b\b\b\b\b" + field5(n);
    return s;
}

std::string block(size_t size) { return std::string(size, '\0'); }

void place(std::string& rec, size_t off, const std::string& bytes) {
    rec.replace(off, bytes.size(), bytes);
}
