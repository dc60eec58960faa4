/*
 * Keeps the version rows and the running program's choice among them in shared state, and reads
 * fixed-size records by index.
 */
#include "versions.h"

namespace kov {

const version* const known[2] = {&from10x, &from180wb};

namespace {

const version* own = &from10x;
std::span<const version* const> all = known;

}  // namespace

std::span<const version* const> versions() { return all; }
const version& mine() { return *own; }

void useversions(const version& o, std::span<const version* const> a) {
    // Only the address and the span are kept, so both must outlive their use here.
    own = &o;
    all = a;
}

std::string others(const version& o, const char* joiner, std::string (*f)(const version&)) {
    // Rows are told apart by address: a copy of a row would not be left out.
    std::vector<std::string> n;
    for (const version* v : all)
        if (v != &o) n.push_back(f(*v));
    std::string s;
    for (size_t i = 0; i < n.size(); i++)
        s += (i == 0 ? "" : i + 1 == n.size() ? std::string(" ") + joiner + " " : std::string(", ")) + n[i];
    return s;
}

plat::err recordreader::read(uint64_t i, bool* whole) {
    size_t got = 0;
    plat::err e = f_.seek(i * (uint64_t)size_);
    if (!e) e = f_.read(buf_.data(), (size_t)size_, &got);
    *whole = !e && got == (size_t)size_;
    // An error also leaves *whole false.
    return e;
}

}  // namespace kov
