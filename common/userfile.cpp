#include "userfile.h"

#include <cstring>

#include "messages.h"
#include "names.h"
#include "phase.h"
#include "replace.h"

namespace kov {

namespace {

const char* const counted = "\b\b\b\b\b%i Users Converted.\n\n";

const char* kovname() { return spelled(name::kov); }
const char* newname() { return spelled(name::neu); }

// Makes USERS.NEW afresh, the old file's successor: the same owner, group,
// rights and attributes before it holds a single user; what this file
// system cannot hold is said, and no failure. False, having said why, when
// it cannot be made.
bool ubegin(const version& cv, const verdict& v, plat::file& kov, plat::newfile& neu) {
    // Making USERS.NEW removes what stands under that name. When that is
    // the users themselves (USERS.KOV a link to it), stop.
    if (v.newsame) {
        plat::note("%s: is %s under another name", newname(), kovname());
        say(msg::noopen_new);
        return false;
    }
    wrote(name::neu);
    plat::err e = neu.make(newname());
    plat::lost l;
    if (!e) e = neu.inherit(v.users, &kov, &l);
    if (e) {
        say(msg::noopen_new);
        plat::tell(newname(), e);
        return false;
    }
    if (l.any()) plat::note("%s: %s could not be kept from %s here", newname(), l.words().c_str(), kovname());
    // Room for every record it may hold, taken now: a disk too full for
    // them shows before the first of them is written. Where records may be
    // dropped, a disk without room for all may hold those kept: the run
    // goes on, and would find a full disk where it fills (having replaced
    // nothing by then).
    if (plat::err x = neu.f.reserve((uint64_t)v.file->records * v182::size)) {
        if (!(cv.drops && plat::why(x) == plat::cause::nospace)) {
            say(msg::nowrite_new);
            plat::tell(newname(), x);
            return false;
        }
    }
    return true;
}

// Reads old record i. False, having said why, when it cannot be
// read whole.
bool uread(recordreader& kov, int i) {
    bool whole;
    plat::err e = kov.read((uint64_t)i, &whole);
    if (whole) return true;
    // Shorter than its length said a moment ago: something else cut it.
    if (!e) plat::note("%s: ends inside record %d", kovname(), i);
    say(msg::noread_kov);
    if (e) plat::tell(kovname(), e);
    return false;
}

bool wrote(plat::err e) {
    if (!e) return true;
    say(msg::nowrite_new);
    plat::tell(newname(), e);
    return false;
}

}  // namespace

int convusers(const version& cv, plat::file& kov, journal& j, const placer& place) {
    const verdict& v = j.found;
    const int records = (int)v.file->records;  // within the limit, or the run was refused
    plat::newfile neu;  // USERS.NEW, removed again unless the replacement takes it
    if (cv.openfirst) plat::sayf(cv.opening, 0);
    if (!ubegin(cv, v, kov, neu)) return 1;
    if (!cv.openfirst) plat::sayf(cv.opening, 0);
    recordreader old(kov, cv.size);
    udat u;
    int written = 0;
    for (int i = 0; i < records; i++) {
        if (!uread(old, i)) return 1;
        bool kept = cv.conv(old.bytes(), u);
        if (cv.note) cv.note(old.bytes(), i, kept, j);
        if (!kept) continue;
        if (!wrote(uwrite(neu.f, written, u))) return 1;
        plat::count(written + cv.counterbase);
        written++;
    }
    j.converted = true;
    j.written = written;
    // The room of the records dropped goes back.
    plat::err e = written < records ? neu.f.trim() : 0;
    // Without the sync a power cut after the renames could leave an empty
    // USERS.KOV and the only good copy under USERS.OLD, deleted next run.
    if (!e) e = neu.f.sync();
    plat::err x = neu.f.close();
    if (!wrote(e ? e : x)) return 1;
    plat::sayf(counted, written);
    bool logged;
    int status = ureplace(kov, v.users, neu, j, place, &logged);
    telllosses(j, records, logged);
    return status;
}

}  // namespace kov
