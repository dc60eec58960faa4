#include "texts.h"

namespace texts {

namespace {
std::string upto(int n) {
    std::string s = field5(0);
    for (int i = 1; i <= n; i++) s += "\b\b\b\b\b" + field5(i);
    return s;
}
}  // namespace

std::string actions(int n) {
    return "\nConverting old style ACTION.KOV  :  " + upto(n) + "\b\b\b\b\b" + std::to_string(n) +
           " Actions converted.\n";
}

std::string talktypes(int n) {
    return "Converting old style TALKTYPE.KOV:  " + upto(n) + "\b\b\b\b\b" + std::to_string(n) +
           " TalkTypes converted.\n";
}

std::string done(int n) { return "\nDone!  " + std::to_string(n) + " entries written to ACTIONS.KOV.\n\n"; }

std::string converted(int n) { return "\b\b\b\b\b" + std::to_string(n) + " Users Converted.\n\n"; }

}  // namespace texts
