#include <cstring>

#include "kovlift.h"

namespace {

struct list {
    const char* name;
    const char* kind;
    size_t headw, textw;  // read widths: the longest line read whole, + 1
    const char* nomsg;
    const char* noread;
    const char* opening;
    const char* closing;
};

const list lists[] = {
    {"ACTION.KOV", "NORMAL", 10, 255, "\nCan't open ACTION.KOV!!\n\n",
     "\nCan't read ACTION.KOV!!\n\n",
     "\nConverting old style ACTION.KOV  :  %-5i",
     "\b\b\b\b\b%i Actions converted.\n"},
    {"TALKTYPE.KOV", "TALKTYPE", 9, 254, "\nCan't open TALKTYPE.KOV!!\n\n",
     "\nCan't read TALKTYPE.KOV!!\n\n",
     "Converting old style TALKTYPE.KOV:  %-5i",
     "\b\b\b\b\b%i TalkTypes converted.\n"},
};

const char* const nowrite = "\nCan't write ACTIONS.KOV!!\n\n";

// One line read turned into a field: the text up to its first zero byte,
// without its line feed, followed by exactly one line feed.
bool field(plat::tin* src, char* buf, size_t w, size_t* n) {
    if (!plat::tline(src, buf, w, n)) return false;
    const void* zero = memchr(buf, 0, *n);
    if (zero) *n = (size_t)(static_cast<const char*>(zero) - buf);
    if (*n > 0 && buf[*n - 1] == '\n') --*n;
    buf[(*n)++] = '\n';
    return true;
}

// ACTIONS.KOV is only done once its bytes are on the disk and it is closed.
bool finish(plat::file* out) {
    bool ok = plat::sync(out);
    return plat::close(out) && ok;
}

}  // namespace

int convlist(plat::file* out, plat::tin* src, const char* kind, size_t headw,
             size_t textw) {
    char line[4][500];
    size_t len[4];
    int count = 0;
    while (!src->end) {
        if (!field(src, line[0], headw, &len[0]) ||
            !field(src, line[1], textw, &len[1]) ||
            !field(src, line[2], textw, &len[2]) ||
            !field(src, line[3], textw, &len[3]))
            break;
        if (!plat::tput(out, kind, strlen(kind)) || !plat::tput(out, "\n", 1))
            return -1;
        for (int k = 0; k < 4; k++)
            if (!plat::tput(out, line[k], len[k])) return -1;
        count++;
        ucount(count);
    }
    return count;
}

bool mergeactions() {
    if (plat::exists("ACTIONS.KOV")) {
        plat::say("\nACTIONS.KOV exists!  Overwrite (y/N)? ");
        int c = plat::key();
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (c >= 0) {
            char ch = (char)c;
            plat::sayn(&ch, 1);
        }
        plat::say("\n");
        if (c != 'Y') {
            plat::say("\n");
            return true;
        }
    }

    plat::file* out = plat::openw("ACTIONS.KOV");
    if (!out) {
        plat::say("\nCan't open ACTIONS.KOV!!\n\n");
        return true;
    }
    plat::say("\nBuilding ACTIONS.KOV...\n");

    int total = 0;
    for (const list& l : lists) {
        plat::file* f = plat::openr(l.name);
        if (!f) {
            plat::say(l.nomsg);
            // Closed here rather than left to the program's end, so that a
            // failed write of the entries so far is still reported.
            if (finish(out)) return true;
            plat::say(nowrite);
            return false;
        }
        plat::sayf(l.opening, 0);
        plat::tin src(f);
        int n = convlist(out, &src, l.kind, l.headw, l.textw);
        plat::close(f);
        if (n < 0) {
            plat::close(out);
            plat::say(nowrite);
            return false;
        }
        // A list cut short by a read error must not pass for a whole one.
        if (src.err) {
            plat::close(out);
            plat::say(l.noread);
            return false;
        }
        plat::sayf(l.closing, n);
        total += n;
    }

    if (!finish(out)) {
        plat::say(nowrite);
        return false;
    }
    plat::sayf("\nDone!  %i entries written to ACTIONS.KOV.\n\n", total);
    return true;
}
