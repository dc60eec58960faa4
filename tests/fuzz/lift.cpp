// KOVLIFT's user conversion on any bytes as USERS.KOV.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kovlift.h"
#include "props.h"
#include "seam.h"

static void fail(const char* what, size_t n) {
    std::fprintf(stderr, "%s (record %zu)\n", what, n);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    seam::memfs fs;
    os::set(&fs);
    std::string old(reinterpret_cast<const char*>(data), size);
    fs.put("USERS.KOV", old);
    uconv c;
    if (!uexamine(c, oldsize, lifttexts, true)) fail("refused", 0);
    if (convusers(c) != 0) fail("the conversion failed", 0);
    os::set(nullptr);
    if (fs.get("USERS.OLD") != old) fail("USERS.OLD is not the old file", 0);
    if (fs.get("USERS.NEW") != "<none>") fail("USERS.NEW left behind", 0);
    std::string neu = fs.get("USERS.KOV");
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
