// KOVHOP's user conversion on any bytes as USERS.KOV.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kovhop.h"
#include "memfs.h"
#include "props.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memfs::reset();
    std::string old(reinterpret_cast<const char*>(data), size);
    memfs::files["USERS.KOV"] = old;
    if (convhop() != 0) std::abort();
    const std::string& neu = memfs::files["USERS.KOV"];
    if (memfs::files["USERS.OLD"] != old || memfs::files.count("USERS.NEW")) std::abort();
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
