// The fixed names of an installation, as the installation spells them.
// DOS found its files under any spelling of their letters; a copy made by
// tools that spell them in lower case, on a file system that tells case
// apart, holds users.kov for USERS.KOV. The messages keep the names as the
// programs always spelled them; the files are found, made and named on
// standard error as they stand on the disk.
#pragma once

#include <string>

namespace kov {

enum class name { kov, neu, old, action, talktype, actions, actionsnew, record, recordnew, cut, actionsold, undone, count_ };

// The name as this installation spells it: the spelling on the disk where
// a file of that name is there, else the installation's own (lower case
// where USERS.KOV, or in its absence the first other name found, is
// spelled so; else upper case).
const char* spelled(name n);

// Learns the spellings from the directory; before it, every name is its
// upper-case self. Another program may make or rename a file between this
// look and the calls that use its spelling: the lock on USERS.KOV keeps
// out another run of ours, and the calls still refuse to replace a name
// they did not expect. False when one name stands there in two spellings:
// *a and *b are two of them, and the run must not go on.
bool learnnames(std::string* a, std::string* b);

}  // namespace kov
