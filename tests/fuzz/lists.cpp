// The action list merge on any bytes as ACTION.KOV and TALKTYPE.KOV: the
// input is cut in two at its first byte's share.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kovlift.h"
#include "props.h"
#include "seam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    seam::memfs fs;
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t cut = in.empty() ? 0 : (unsigned char)in[0] * in.size() / 256;
    fs.put("ACTION.KOV", in.substr(in.empty() ? 0 : 1, cut));
    fs.put("TALKTYPE.KOV", in.substr(std::min(in.size(), cut + 1)));
    fs.put("ACTIONS.KOV", "an earlier list");
    bool ok;
    {
        seam::use inmemory(fs);
        kov::journal j;
        kov::examinelists(j.found);
        plat::newfile list;
        // The key of the memory system is y.
        ok = !j.found.refused() && kov::mergeactions(false, j, list) && !(kov::placelist(list, j) & kov::placer::failed);
    }
    if (!ok) std::abort();  // nothing can fail in memory
    size_t at = fs.console.find("Done!  ");
    // Without a record of ACTION.KOV (an input of its first byte alone) the
    // earlier list stays, as it must.
    if (at == std::string::npos) {
        if (fs.get("ACTION.KOV") == "" && fs.get("ACTIONS.KOV") == "an earlier list") return 0;
        std::abort();
    }
    if (fs.get("ACTIONS.NEW") != "<none>") std::abort();
    long total = std::atol(fs.console.c_str() + at + 7);
    std::string why = actionprops(fs.get("ACTIONS.KOV"), total);
    if (!why.empty()) {
        std::fprintf(stderr, "ACTIONS.KOV: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
