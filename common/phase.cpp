#include "phase.h"

#include <string>
#include <vector>

#include "platform.h"

namespace kov {

namespace {
std::vector<name> made;  // the new files, in the order the run made them
}

void setphase(phase p) {
    switch (p) {
    case phase::nothing:
        made.clear();
        plat::interrupted("interrupted; nothing was written");
        return;
    case phase::written: {
        std::string files;
        for (size_t i = 0; i < made.size(); i++)
            files += std::string(i == 0 ? "" : i + 1 == made.size() ? " and " : ", ") + spelled(made[i]);
        plat::interrupted("interrupted; nothing was replaced" +
                          (files.empty() ? std::string() : ", and the next run removes " + files));
        return;
    }
    // The ending signals wait in the hold: what is said is decided at its
    // end, done or failed. A failure has told itself already.
    case phase::holding:
    case phase::failed: plat::interrupted("interrupted"); return;
    case phase::done:
        plat::interrupted(std::string("interrupted once the upgrade was done; ") + spelled(name::record) +
                          " says done");
        return;
    case phase::undone:
        plat::interrupted(std::string("interrupted once the undo was done; ") + spelled(name::undone) + " says so");
        return;
    }
}

void wrote(name n) {
    bool there = false;
    for (name m : made) there = there || m == n;
    if (!there) made.push_back(n);
    setphase(phase::written);
}

}  // namespace kov
