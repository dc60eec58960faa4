/*
 * Turns a msg into the sentence the running program prints, and remembers which one was printed
 * last. text() builds a sentence on first use from its table row and from the name and mark in the
 * version's row, then keeps it. say() and mention() print it and note it for lastsaid(). setprog()
 * has to come first, since the wording depends on mine().
 */
#include "messages.h"

#include <array>
#include <map>
#include <string>

#include "platform.h"

namespace kov {

namespace {

std::optional<msg> last;

struct sentence {
    msg m;
    const char* words;  // "%s" stands for the program's own version
    bool marked;        // ends in the program's own "!!" or "!"; else printed as it stands
};

// In the order of the enum: the static_assert below holds it there.
constexpr sentence sentences[] = {
    {msg::noopen_kov, "Can't open USERS.KOV", true},
    {msg::noopen_new, "Can't open USERS.NEW", true},
    {msg::noread_kov, "Can't read USERS.KOV", true},
    {msg::noread_old, "Can't read USERS.OLD", true},
    {msg::noread_new, "Can't read USERS.NEW", true},
    {msg::nowrite_new, "Can't write USERS.NEW", true},
    {msg::inuse, "USERS.KOV is in use by another run", true},
    {msg::samename, "USERS.OLD is USERS.KOV under another name", true},
    {msg::already, "USERS.KOV is already in the version 1.82 layout", true},
    {msg::notold, "USERS.KOV is not a version %s user file", true},
    {msg::toomany, "USERS.KOV holds more than 32767 users", true},
    {msg::notdone, "\n\nNot done!  The converted users are in USERS.NEW.\n\n", false},
    {msg::nowrite_log, "Can't write UPGRADE.LOG", true},
    {msg::noread_log, "Can't read UPGRADE.LOG", true},
    {msg::noread_cut, "Can't read UPGRADE.CUT", true},
    {msg::notrecord, "UPGRADE.LOG is not a record of this tool", true},
    {msg::twonames, "Two files here differ only in the case of their names", true},
    {msg::ground, "This directory can be changed by other accounts", true},
    {msg::cutoff, "An earlier run was cut off before USERS.KOV was replaced", true},
    {msg::listcut, "An earlier run was cut off before ACTIONS.KOV was replaced", true},
    {msg::mergecut, "An earlier --merge-only was cut off", true},
    {msg::noopen_actions, "Can't open ACTIONS.KOV", true},
    {msg::nowrite_actions, "Can't write ACTIONS.KOV", true},
    {msg::noopen_action, "Can't open ACTION.KOV", true},
    {msg::noopen_talktype, "Can't open TALKTYPE.KOV", true},
    {msg::noread_action, "Can't read ACTION.KOV", true},
    {msg::noread_talktype, "Can't read TALKTYPE.KOV", true},
    {msg::cantundo, "Can't undo", true},
    {msg::undocut, "An earlier undo was cut off", true},
};

// text() indexes the table with the enum's own value, so a row out of place would print another
// message's words. A new msg needs its row at the same position.
static_assert(plat::inorder(sentences, &sentence::m, 0, (int)msg::count_),
              "one sentence per msg, in the order of the enum");

// Fills in the first "%s" only. Were the name 1.0x, notold would read "USERS.KOV is not a version
// 1.0x user file".
std::string words(const sentence& s) {
    std::string w = s.words;
    if (size_t at = w.find("%s"); at != std::string::npos) w.replace(at, 2, mine().name);
    return w;
}

}  // namespace

void setprog(const version& own, std::span<const version* const> all) {
    // Before progname(), which reads the row through mine().
    useversions(own, all);
    plat::program(progname());
}
const char* progname() { return mine().program; }

const char* text(msg m) {
    // Made once for each program, and kept: the console takes them as
    // they stand.
    static std::map<const version*, std::array<std::string, (size_t)msg::count_>> made;
    // Keyed by the row as well as the msg, so that after another setprog() the sentences of the
    // former program are not reused. Map entries stay where they are when others are added, so
    // pointers handed out earlier remain valid.
    std::string& t = made[&mine()][(size_t)m];
    // Empty means not made yet, as no row has empty words. With KOVHOP's "!" cantundo becomes
    // "\nCan't undo!\n\n".
    if (t.empty()) {
        const sentence& s = sentences[(int)m];
        // Appended piece by piece: GCC 12 takes "\n" + a temporary for an
        // overlapping copy.
        if (s.marked)
            t.append("\n").append(words(s)).append(mine().mark).append("\n\n");
        else
            t = words(s);
    }
    return t.c_str();
}

void say(msg m) {
    last = m;
    plat::say(text(m));
}
void mention(msg m) {
    last = m;
    plat::say(text(m));
}
std::optional<msg> lastsaid() { return last; }
void forgetsaid() { last.reset(); }

}  // namespace kov
