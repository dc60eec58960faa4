// The command line that both programs take, in the form operators know
// from other tools: options first or anywhere, short ones bundled, long
// ones abbreviated while unambiguous, "--" ending them, one directory.
#pragma once

struct opts {
    bool check = false;  // -n, --check: report, write nothing
    bool yes = false;    // -y, --yes: the overwrite question answered Y
    bool force = false;  // -f, --force: convert a file the layout rules refuse
};

// One program's side of it.
struct tool {
    const char* name;     // as it is invoked and named in diagnostics
    const char* title;    // the banner's first line
    const char* usage;    // the --help text, whole
    const char* version;  // the --version text, whole
    bool asks;            // takes -y, --yes
};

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
