// The action list merge on any bytes as ACTION.KOV and TALKTYPE.KOV: the
// input is cut in two at its first byte's share.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kovlift.h"
#include "memfs.h"
#include "props.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memfs::reset();
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t cut = in.empty() ? 0 : (unsigned char)in[0] * in.size() / 256;
    memfs::files["ACTION.KOV"] = in.substr(in.empty() ? 0 : 1, cut);
    memfs::files["TALKTYPE.KOV"] = in.substr(std::min(in.size(), cut + 1));
    if (!mergeactions()) std::abort();  // nothing can fail in memory
    const std::string& out = memfs::console;
    size_t at = out.find("Done!  ");
    if (at == std::string::npos) std::abort();
    long total = std::atol(out.c_str() + at + 7);
    std::string why = actionprops(memfs::files["ACTIONS.KOV"], total);
    if (!why.empty()) {
        std::fprintf(stderr, "ACTIONS.KOV: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
