#include <cerrno>
#include <cstring>

#include "seam.h"

namespace seam {

std::string memfs::get(const std::string& name) const {
    auto f = files.find(name);
    return f == files.end() ? "<none>" : *f->second;
}

void memfs::put(const std::string& name, const std::string& bytes) {
    files[name] = std::make_shared<std::string>(bytes);
}

os::err memfs::openr(const char* n, os::handle* h) {
    auto f = files.find(n);
    if (f == files.end()) return ENOENT;
    handles.push_back(f->second);
    *h = (os::handle)handles.size() - 1;
    return 0;
}

os::err memfs::create(const char* n, os::handle* h) {
    if (files.count(n)) return EEXIST;
    put(n, "");
    handles.push_back(files[n]);
    *h = (os::handle)handles.size() - 1;
    return 0;
}

os::err memfs::pread(os::handle h, void* b, size_t n, uint64_t o, size_t* g) {
    const std::string& f = *at(h);
    *g = o >= f.size() ? 0 : std::min(n, f.size() - (size_t)o);
    if (*g) memcpy(b, f.data() + o, *g);
    return 0;
}

os::err memfs::pwrite(os::handle h, const void* b, size_t n, uint64_t o) {
    std::string& f = *at(h);
    if (f.size() < o + n) f.resize(o + n);
    memcpy(f.data() + o, b, n);
    return 0;
}

os::err memfs::size(os::handle h, uint64_t* l) {
    *l = at(h)->size();
    return 0;
}

os::err memfs::stat(os::handle h, os::info* i) {
    *i = os::info{};
    i->k = os::kind::file;
    i->ino = (uint64_t)(uintptr_t)at(h);
    return 0;
}

os::err memfs::look(const char* n, bool, os::info* i) {
    *i = os::info{};
    auto f = files.find(n);
    if (f == files.end()) return 0;
    i->k = os::kind::file;
    i->ino = (uint64_t)(uintptr_t)f->second.get();
    return 0;
}

os::err memfs::unlink(const char* n) { return files.erase(n) ? 0 : ENOENT; }

os::err memfs::rename(const char* a, const char* b, bool replace) {
    if (!files.count(a)) return ENOENT;
    if (!replace && files.count(b)) return EEXIST;
    files[b] = files[a];
    files.erase(a);
    return 0;
}

os::err memfs::link(const char* a, const char* b) {
    if (!files.count(a)) return ENOENT;
    if (files.count(b)) return EEXIST;
    files[b] = files[a];
    return 0;
}

}  // namespace seam
