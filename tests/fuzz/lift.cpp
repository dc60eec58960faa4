// KOVLIFT's user conversion on any bytes as USERS.KOV.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kovlift.h"
#include "memfs.h"
#include "props.h"

static bool hastext(const std::string& rec, size_t at, size_t width) {
    for (size_t i = at; i < at + width && rec[i] != '\0'; i++)
        if (!std::strchr(" \t\n\v\f\r", rec[i])) return true;
    return false;
}

static void fail(const char* what, size_t n) {
    std::fprintf(stderr, "%s (record %zu)\n", what, n);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memfs::reset();
    std::string old(reinterpret_cast<const char*>(data), size);
    memfs::files["USERS.KOV"] = old;
    if (convusers() != 0) fail("the conversion failed", 0);
    if (memfs::files["USERS.OLD"] != old) fail("USERS.OLD is not the old file", 0);
    if (memfs::files.count("USERS.NEW")) fail("USERS.NEW left behind", 0);
    const std::string& neu = memfs::files["USERS.KOV"];
    std::vector<std::string> usable;
    for (size_t o = 0; o + 787 <= old.size(); o += 787)
        if (hastext(old, o, 15) && hastext(old, o + 15, 40)) usable.push_back(old.substr(o, 787));
    if (neu.size() != usable.size() * 2048) fail("wrong number of records", usable.size());
    for (size_t n = 0; n < usable.size(); n++) {
        std::string why = liftprops(neu.substr(n * 2048, 2048), usable[n]);
        if (!why.empty()) fail(why.c_str(), n);
    }
    return 0;
}
