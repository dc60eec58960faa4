#include "progs.h"

#include <stdexcept>

#include "kovhop.h"
#include "kovlift.h"

using namespace texts;

namespace {

// What a descriptor takes from its program's row.
prog of(const kov::version& v, const char* exe, const char* faulty, int (*main)(int, char**),
        const std::string& banner, args yes, const std::string& before, const std::string& opening) {
    return {v.program, exe, faulty, main, v, v.mark, banner, (size_t)v.size, v.dated, yes, before, opening};
}

}  // namespace

// Made when first asked: the program paths are set up at start-up, in an
// order between files that nothing fixes.
const std::vector<prog>& progs() {
    static const std::vector<prog> all = {
        of(kov::from10x, kovlift, kovlift_faults, kov::kovlift_main, liftbanner, {"--yes"},
           nolists + liftopening + "0    ", nolists + liftopening),
        of(kov::from180wb, kovhop, kovhop_faults, kov::kovhop_main, hopbanner, {}, "", hopopening),
    };
    return all;
}

const prog& liftprog() { return progs()[0]; }
const prog& hopprog() { return progs()[1]; }

const prog& progof(const char* exe) {
    for (const prog& p : progs())
        if (exe == p.exe || exe == p.faulty) return p;
    throw std::logic_error("no such program");
}
