// KOVHOP's user conversion on any bytes as USERS.KOV.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kovhop.h"
#include "props.h"
#include "seam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    seam::memfs fs;
    std::string old(reinterpret_cast<const char*>(data), size);
    fs.put("USERS.KOV", old);
    {
        seam::use inmemory(fs);
        kov::setprog(kov::from180wb);
        kov::journal j;
        kov::opts o;
        o.force = true;  // the layout rules would refuse some inputs
        plat::file users;
        j.found = kov::examine(kov::from180wb, o, users, nullptr);
        if (j.found.refused()) {
            // Only what is over the limit stays refused, or whole 2048-byte
            // records that look converted; and a refusal writes nothing.
            bool looks = j.found.why == kov::refusal::already && !old.empty() && old.size() % 2048 == 0;
            if (old.size() / 1024 <= 32767 && !looks) std::abort();
            if (fs.names() != "USERS.KOV" || fs.get("USERS.KOV") != old) std::abort();
            return 0;
        }
        if (kov::convusers(kov::from180wb, users, j) != 0) std::abort();
    }
    std::string neu = fs.get("USERS.KOV");
    if (fs.get("USERS.OLD") != old || fs.get("USERS.NEW") != "<none>") std::abort();
    if (neu.size() != old.size() / 1024 * 2048) std::abort();
    for (size_t i = 0; i < old.size() / 1024; i++) {
        std::string why = hopprops(neu.substr(i * 2048, 2048), old.substr(i * 1024, 1024));
        if (!why.empty()) {
            std::fprintf(stderr, "record %zu: %s\n", i, why.c_str());
            std::abort();
        }
    }
    return 0;
}
