// How far a run has come, which is what an interrupt (a Ctrl-C, a hang-up,
// a terminate) tells on standard error before it ends the program: the
// operator, and a script, learn what the run left on the disk.
#pragma once

#include "names.h"

namespace kov {

enum class phase {
    nothing,  // nothing written yet: the question, --check, --verify
    written,  // new files written, nothing replaced
    holding,  // the replacement, the ending signals waiting for its end
    done,     // the replacement done, the record saying so
    failed,   // the replacement ended with a failure, which it has told
    undone,   // --undo: the upgrade taken back, the record renamed UNDONE.LOG
};

// What an interrupt says from now on.
void setphase(phase p);
// A new file of the run stands under n now: nothing replaced yet, and the
// next run removes it.
void wrote(name n);

}  // namespace kov
