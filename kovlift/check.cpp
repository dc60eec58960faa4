// kovlift --check: what a run would do, read from the files, with nothing
// written. The parts come in the order in which the run meets them, and
// the verdict names the first message it would stop with.
#include "kovlift.h"

int checklift(uconv& c, const opts& o) {
    const char* stop = ureport(c);
    int kept = 0;
    if (!stop && (stop = checkusers(c, &kept))) kept = 0;
    uint64_t actions = 0;
    const char* merge = checkactions(o.yes, &actions);
    const char* rest = ucheck(c, actions + (uint64_t)kept * usize);
    uend(c);
    // In the run, a refusal comes first, then the merge, then the users.
    const char* first = c.refusal ? c.refusal : merge ? merge : stop ? stop : rest;
    uverdict(first);
    return first ? 1 : 0;
}
