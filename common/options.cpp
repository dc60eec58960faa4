#include "options.h"

#include <cstring>

#include "platform.h"

namespace {

struct longopt {
    const char* name;
    char letter;
};

const longopt longs[] = {
    {"help", 'h'}, {"version", 'V'}, {"check", 'n'}, {"yes", 'y'}, {"force", 'f'},
};

int usage_error(const tool& t) {
    plat::errline("Try '%s --help' for more information.", t.name);
    return 2;
}

bool takes(const tool& t, char c) {
    return strchr("hVnf", c) || (c == 'y' && t.asks);
}

// Acts on one option: -1 to go on, else the status to end with.
int act(const tool& t, char c, opts* o) {
    switch (c) {
    case 'h': plat::say(t.usage); return 0;
    case 'V': plat::say(t.version); return 0;
    case 'n': o->check = true; return -1;
    case 'y': o->yes = true; return -1;
    default: o->force = true; return -1;
    }
}

// "--name" or an abbreviation of it; the letter of the option, or 0 after
// reporting what is wrong.
char lookup(const tool& t, const char* arg) {
    const char* eq = strchr(arg, '=');
    size_t n = eq ? (size_t)(eq - arg) : strlen(arg);
    const longopt* hit = nullptr;
    int hits = 0;
    for (const longopt& l : longs) {
        if (l.letter == 'y' && !t.asks) continue;
        if (strncmp(l.name, arg, n) != 0) continue;
        if (strlen(l.name) == n) {  // exact: no question of ambiguity
            hit = &l;
            hits = 1;
            break;
        }
        hit = &l;
        hits++;
    }
    if (hits != 1) {
        plat::errline("%s: %s option '--%.*s'", t.name, hits ? "ambiguous" : "unrecognized", (int)n, arg);
        return 0;
    }
    if (eq) {
        plat::errline("%s: option '--%s' doesn't allow an argument", t.name, hit->name);
        return 0;
    }
    return hit->letter;
}

}  // namespace

int options(int argc, char** argv, const tool& t, opts* o) {
    const char* dir = nullptr;
    bool only_operands = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        char c;
        if (only_operands || a[0] != '-' || a[1] == 0) {
            if (!only_operands && strcmp(a, "/?") == 0) return act(t, 'h', o);
            if (dir) {
                plat::errline("%s: extra operand '%s'", t.name, a);
                return usage_error(t);
            }
            dir = a;
        } else if (strcmp(a, "--") == 0) {
            only_operands = true;
        } else if (a[1] == '-') {
            if (!(c = lookup(t, a + 2))) return usage_error(t);
            if (int s = act(t, c, o); s >= 0) return s;
        } else {
            for (const char* p = a + 1; *p; p++) {
                if (!takes(t, *p)) {
                    plat::errline("%s: invalid option -- '%c'", t.name, *p);
                    return usage_error(t);
                }
                if (int s = act(t, *p, o); s >= 0) return s;
            }
        }
    }
    if (dir) {
        if (plat::err e = plat::chdir(dir)) {
            char why[200];
            plat::reason(e, why, sizeof why);
            plat::errline("%s: cannot enter '%s': %s", t.name, dir, why);
            return usage_error(t);
        }
    }
    return -1;
}

void banner(const tool& t) {
    plat::say(t.title);
    plat::say("By Wendle, Korvane Software(TM)\n");
}

int finish(int status) {
    if (plat::ownconsole()) {
        plat::say("Press any key to close this window.");
        plat::key("");
    }
    return status;
}
