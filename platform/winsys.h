// The Windows system, declared where every build sees it and defined in
// windows.cpp, which only the Windows builds compile. os.cpp asserts that
// it is not abstract, so that a call of os.h it does not declare stops the
// Linux build too, not only the cross builds; one declared and not defined
// stops the Windows build at the link. (posix.cpp, which every other build
// compiles, needs no such help.)
#pragma once

#include "os.h"

namespace os {

class windows final : public sys {
public:
    err openr(const char* name, bool follow, handle* h, info* i) override;
    err create(const char* name, handle* h) override;
    err read(handle h, void* buf, size_t n, uint64_t off, size_t* got) override;
    err write(handle h, const void* buf, size_t n, uint64_t off) override;
    err reserve(handle h, uint64_t n) override;
    err trim(handle h) override;
    err size(handle h, uint64_t* len) override;
    err sync(handle h) override;
    err close(handle h) override;
    err lock(handle h) override;
    err stat(handle h, info* i) override;
    err chown(handle h, int64_t uid, int64_t gid) override;
    err chmod(handle h, uint32_t mode) override;
    err copyextra(handle from, handle to, unsigned* lost) override;
    err getacl(const char* name, acl* a) override;
    err whose(handle h, holder* o) override;
    err setacl(handle h, const acl& a) override;
    err look(const char* name, bool follow, info* i) override;
    err list(std::vector<std::string>* names) override;
    err writable(const char* name) override;
    err remove(const char* name) override;
    err rename(const char* from, const char* to) override;
    err replace(const char* from, const char* to) override;
    err link(const char* from, const char* to) override;
    err syncdir() override;
    err chdir(const char* dir) override;
    err fs(fsinfo* f) override;
    err out(const char* s, size_t n) override;
    err errout(const char* s, size_t n) override;
    void toterm(const char* s, size_t n) override;
    int key(const char* question) override;
    bool ownconsole() override;
    charset shows() override;
    void start() override;
    void hold() override;
    void release() override;
    void lastwords(const char* s, size_t n) override;
    void today(int* year, int* month, int* day) override;
    void clock(stamp* s) override;
    std::string cwd() override;
    bool privileged() override;
    void mayown(int64_t uid, int64_t gid, bool* owner, bool* group) override;
    std::string account(int64_t id, bool group) override;
    bool groups(int64_t uid, std::vector<int64_t>* gids) override;
    bool members(int64_t gid, std::vector<std::string>* names) override;
    void self(int64_t* uid, int64_t* gid) override;
    bool mountof(std::string* type, std::string* volume) override;
    cause why(err e) override;
    void words(err e, char* buf, size_t n) override;
    err code(cause c) override;
};

}  // namespace os
