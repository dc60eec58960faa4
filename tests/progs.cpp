#include "progs.h"

#include <stdexcept>

#include "kovhop.h"
#include "kovlift.h"

using namespace texts;

// Made when first asked: the program paths are set up at start-up, in an
// order between files that nothing fixes.
const std::vector<prog>& progs() {
    static const std::vector<prog> all = {
        {"kovlift", kovlift, kovlift_faults, kov::kovlift_main, "!!", liftbanner, 787, true, {"--yes"},
         nolists + liftopening + "0    ", nolists + liftopening},
        {"kovhop", kovhop, kovhop_faults, kov::kovhop_main, "!", hopbanner, 1024, false, {}, "", hopopening},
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
