// The system of a check: everything the one under it does, but change the
// disk. It stands in the place of the real one while the run itself runs,
// so that the check is the run, with its writes held back rather than a
// second account of what the run would do.
//
// Every call that reads goes through (os::wrapper). Every call that would change the
// disk asks the system under it the nearest question that changes nothing
// (is the directory writable for this user, is the file immutable or
// read-only, is the name free, is there room, is the file size limit
// past), answers with the error the real call would give, and otherwise
// succeeds, keeping in memory what the directory would then hold: a file
// made, its length and blocks, a name removed or renamed. The console of
// the run is kept too, not shown.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "os.h"

namespace plat {

class dry final : public os::wrapper {
public:
    // room: the blocks free for this process, in place of what the file
    // system says (the check asks what the run would need).
    explicit dry(os::sys& base, uint64_t room = UINT64_MAX);

    // One thing the run would have done to the directory.
    struct deed {
        enum what { create, remove, rename, replace, link } w;
        std::string a, b;     // the name, or the old and the new name
        uint64_t bytes = 0;   // what a created file, or an addition, holds
    };
    std::vector<deed> deeds() const;
    // The most blocks the run's files would take at once, and what the
    // file system had free for this process when the run began.
    uint64_t peak() const { return top; }
    // Where the run would find the disk full: the blocks it would need by
    // then, at the least (more than room().free); 0 where it would not.
    uint64_t needed() const { return wanted; }
    const os::fsinfo& room() const { return space; }
    std::string console, errors;  // what the run would have printed

    os::err openr(const char* n, bool f, os::handle* h, os::info* i) override;
    os::err create(const char* n, os::handle* h) override;
    os::err read(os::handle h, void* b, size_t n, uint64_t o, size_t* g) override;
    os::err write(os::handle h, const void* b, size_t n, uint64_t o) override;
    os::err reserve(os::handle h, uint64_t n) override;
    os::err trim(os::handle h) override;
    os::err size(os::handle h, uint64_t* l) override;
    os::err sync(os::handle h) override;
    os::err close(os::handle h) override;
    os::err lock(os::handle h) override;
    os::err stat(os::handle h, os::info* i) override;
    os::err whose(os::handle h, os::holder* o) override;
    os::err chown(os::handle h, int64_t uid, int64_t gid) override;
    os::err chmod(os::handle h, uint32_t mode) override;
    os::err copyextra(os::handle from, os::handle to, unsigned* lost) override;
    os::err getacl(const char* n, os::acl* a) override;
    os::err setacl(os::handle h, const os::acl& a) override;
    os::err look(const char* n, bool f, os::info* i) override;
    os::err list(std::vector<std::string>* names) override;
    os::err writable(const char* n) override;
    os::err remove(const char* n) override;
    os::err rename(const char* a, const char* b) override;
    os::err replace(const char* a, const char* b) override;
    os::err link(const char* a, const char* b) override;
    os::err syncdir() override;
    os::err out(const char* s, size_t n) override;
    os::err errout(const char* s, size_t n) override;
    void toterm(const char*, size_t) override {}
    // The check answers the overwrite question with Y, as --yes does.
    int key(const char*) override { return 'Y'; }
    bool ownconsole() override { return false; }
    void start() override {}
    void hold() override {}
    void release() override {}
    // The check writes nothing: an interrupt says what it said before.
    void lastwords(const char*, size_t) override {}

private:
    // A file the run would have made (or added to: base then holds its
    // bytes so far).
    struct node {
        uint64_t size = 0, base = 0;
        uint64_t room = 0;  // bytes of disk taken ahead of the size
        os::meta m{0600, -1, -1};
        os::acl a;  // none: the check gives what the run would, nothing from the directory
        size_t deed = 0;
    };
    // What a name stands for now: nothing, a real file under its real name,
    // or a node.
    struct entry {
        enum { gone, real, made } k = gone;
        std::string name;
        int node = -1;
    };
    struct slot {
        bool real;
        os::handle h;
        int node;
        bool open = true;
    };
    entry resolve(const std::string& name);
    void describe(int node, os::info* i) const;
    os::err ask() const;  // may names be made and removed here
    os::err movable(const entry& e);
    os::err removable(const entry& e);
    os::err another() const;  // may one more file be opened
    void release(const entry& e);
    os::handle give(slot s);
    slot& at(os::handle h) { return handles.at((size_t)h); }
    uint64_t blocks(uint64_t bytes) const;
    os::err take(node& n, uint64_t to);
    os::err grow(node& n, uint64_t to);

    os::fsinfo space;
    std::map<std::string, entry> names;
    std::vector<node> nodes;
    std::vector<slot> handles;
    std::vector<deed> done;
    uint64_t used = 0, freed = 0, top = 0;
    uint64_t opened = 0;  // files the run would hold open now
    uint64_t inodes = 0, freedinodes = 0;  // names the run made (files, links), and real files it removed
    uint64_t wanted = 0;
};

}  // namespace plat
