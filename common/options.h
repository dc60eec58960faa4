// The command line that both programs take, in the form operators know
// from other tools: options first or anywhere, short ones bundled, long
// ones abbreviated while unambiguous, "--" ending them, one directory.
// Every option is one row of one table: the parser, the help text and the
// test that holds the manual pages to it all read that row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "messages.h"

namespace kov {

struct opts {
    bool help = false;     // -h, --help: the usage, then exit
    bool version = false;  // -V, --version: the version, then exit
    bool check = false;    // -n, --check: report, write nothing
    bool yes = false;      // -y, --yes: the overwrite question answered Y
    bool force = false;    // -f, --force: convert a file of the other old version
    bool verify = false;   // --verify: the conversion held against the old file
    bool mergeonly = false;  // --merge-only: the action list merge on its own
    bool undo = false;     // --undo: the upgrade UPGRADE.LOG records taken back
    bool verbose = false;  // -v, --verbose: the reports of --check and --verify list every item
    const char* dir = nullptr;  // the directory operand, as given
    std::vector<std::string> words;  // the command line as given, the program first
};

// One option: its letter and long name, the flag it sets, and its help
// line ("%s": the other versions, "a or b"), which is merging's in a
// program that merges the lists, where it has one; lists: only such a
// program takes it.
struct option {
    char letter;
    const char* name;
    bool opts::*flag;
    const char* help;
    const char* merging = nullptr;
    bool lists = false;
};
// Every option, in the order the help lists them.
extern const option optiontable[];
extern const size_t noptions;

// One program's side of it: its words (its name is progname()'s).
struct tool {
    bool merges;          // it merges the action lists, and takes their options
    const char* title;    // the banner's first line
    const char* about;    // the --help text above the options
    const char* after;    // and below them
    const char* version;  // the --version text, whole
};

// The help line of an option in a program that merges the lists or not;
// empty when it does not take it.
std::string helpline(const option& o, bool merges);

// Reads the arguments and enters the directory they name. Returns -1 when
// the run goes on; else the status to end with at once: 0 after --help or
// --version (printed on standard output), 2 after a usage error, which
// is reported on standard error and touches nothing.
int options(int argc, char** argv, const tool& t, opts* o);

// The two banner lines.
void banner(const tool& t);

// The last step of every run that got past the options: where the console
// window closes with the program, the operator gets to read it first.
// Returns status.
int finish(int status);

// For the options whose output is their whole point (--help, --version,
// --check, --verify): output that could not be written is said on
// standard error, and the status to end with is then unwritten (not when
// its reader stopped reading early: a closed pipe is no error worth a
// message); else status.
int written(int status, int unwritten);

}  // namespace kov
