#include "program.h"

#include "check.h"
#include "phase.h"
#include "verify.h"

namespace kov {

int kovmain(const program& p, int argc, char** argv) {
    plat::start();
    setprog(p.row, p.rows);
    setphase(phase::nothing);
    opts o;
    if (int s = options(argc, argv, p.words, &o); s >= 0) return s;
    stages run = o.mergeonly ? p.mergeonly : p.run;
    if (o.check) return finish(written(checkrun(p.words, o, run), 1));
    if (o.verify) return finish(written(verify(p, o), 2));
    journal j;
    return finish(run(o, j));
}

int verify(const program& p, const opts& o) {
    banner(p.words);
    verdict v = examinenames(o);
    if (v.refused()) {
        refuse(v);
        return 2;
    }
    int users = uverify(p.row, o.verbose);
    if (users == 2) {
        plat::say("Verdict: nothing was compared.\n");
        return 2;
    }
    if (!p.verifylists) {
        plat::say(users == 0 ? "Verdict: USERS.KOV is the conversion of USERS.OLD.\n"
                             : "Verdict: USERS.KOV differs from the conversion of USERS.OLD.\n");
        return users;
    }
    int lists = p.verifylists(o.verbose);
    int status = lists == 2 ? 2 : users | lists;
    plat::say(status == 0   ? "Verdict: the installation is the conversion of its old files.\n"
              : status == 1 ? "Verdict: the installation differs from the conversion of its old files.\n"
                            : "Verdict: not all of it could be compared.\n");
    return status;
}

bool accepted(const verdict& v) {
    if (v.refused()) {
        refuse(v);
        return false;
    }
    tellfound(v);
    return true;
}

}  // namespace kov
