// The verdict of the examination: what it found of the installation, in
// parts, each there once the stage that decides it has, and why it
// refuses a run where it does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "judge.h"
#include "platform.h"
#include "record.h"
#include "versions.h"

namespace kov {

// Why the examination stops a run before anything is written: each kind
// is one row of the table in refusals.cpp, its message with its advice.
enum class refusal {
    none,
    ground,      // root, in a directory that another account can change
    twonames,    // one of the names stands in two spellings
    noopen,      // USERS.KOV cannot be opened
    inuse,       // another run holds USERS.KOV
    noread,      // USERS.KOV cannot be read
    noreadold,   // USERS.OLD cannot be looked at
    noreadnew,   // USERS.NEW cannot be looked at
    samename,    // USERS.OLD is USERS.KOV under another name
    norecord,    // UPGRADE.LOG cannot be read
    nocut,       // UPGRADE.CUT, a record put aside, cannot be read
    notrecord,   // UPGRADE.LOG is no record of ours
    already,     // the installation is converted already
    cutoff,      // a run was cut off before its renames, or between them
    listcut,     // a run was cut off once the users were replaced, before its list took its place
    mergecut,    // a --merge-only was cut off before its list took its place
    undocut,     // an undo was cut off
    notold,      // USERS.KOV is of another old version
    toomany,     // more records than the format holds
    noactions,   // ACTIONS.KOV is no list the merge may replace (a link to nothing, a FIFO, a device)
    noaction,    // ACTION.KOV is there and cannot be read
    notalktype,  // TALKTYPE.KOV is there and cannot be read
    count_
};

// Why the examination takes the installation for a converted one.
enum class converted {
    no,
    record,     // UPGRADE.LOG is this tool's record of an upgrade
    signature,  // every record ends as a converter writes it
    halves,     // 2048-byte records with texts in their first half only
    carried,    // USERS.OLD's users are in USERS.KOV
    emptied,    // USERS.KOV is empty, USERS.OLD an old user file
};

// An old action list, as the examination read it (kovlift).
struct listseen {
    const char* name = nullptr;  // as the installation spells it
    bool missing = false;
    plat::info file;             // what it is, as it was read
    plat::rights r;              // who may read it
    long entries = 0;            // whole records, each one entry
    int leftover = 0;            // lines after the last whole record
    // A line cut: its number (from 1), and the characters kept, its
    // field's longest (the head line's or a text line's).
    struct cutline {
        long line;
        int to;
    };
    std::vector<cutline> cut;
};

// USERS.KOV by its length, in records of the program's old version.
struct usersfound {
    uint64_t length = 0;  // bytes
    uint64_t records = 0;  // whole records, however many
    uint64_t tail = 0;    // bytes after the last whole record, never read
};

struct verdict {
    refusal why = refusal::none;
    plat::err reason = 0;         // the system's, where it gave one
    bool refused() const { return why != refusal::none; }

    // ground: who other than root can change the directory, as its rights
    // show, and the command line and directory to name in what to run
    // instead.
    std::vector<plat::account> changers;
    int64_t dirowner = -1, dirgroup = -1;
    plat::mountrights mount;      // where its rights come from how its disk was mounted
    std::vector<std::string> words;
    const char* dir = nullptr;

    // twonames: two spellings of one name.
    std::string spelling[2];

    // USERS.KOV.
    plat::info kov;               // its identity, owner and rights (also for --merge-only, where it is there)
    plat::rights users;           // its owner, group, bits and access control list
    const version* row = &mine();  // the old version the program converts
    // What its length says, there once the length is known; what its
    // content says, there once it was sampled. A run refused before either
    // has neither, and no report tells of it.
    std::optional<usersfound> file;
    std::optional<judgement> judged;
    std::string rule;             // the version rule that refused it, or that --force passed
    const version* otherrow = nullptr;  // that rule: the version it reads as instead
    bool untold = false;          // that rule: its version cannot be told
    bool bycontent = false;       // its content, not its length, took it for this program's
    bool forcedhalves = false;    // --force passed the halves rule (halveswords)
    bool kovlink = false;         // samename: USERS.KOV is a symbolic link
    bool newsame = false;         // USERS.NEW is USERS.KOV under another name
    // noopen, where USERS.KOV is missing: the run cut off between its two
    // renames (USERS.OLD the old file, USERS.NEW its whole conversion), or
    // which of the installation's files are here.
    bool cutbetween = false;
    std::vector<std::string> here;
    // USERS.OLD, which the replacement deletes first, cannot be (why): the
    // users will not be replaced.
    plat::err oldstays = 0;

    // UPGRADE.LOG, and why the installation counts as converted.
    std::optional<record> rec;    // there once read, where there is one
    bool recordread = false;      // UPGRADE.LOG was read: rec is what it holds
    // norecord: it was opened, and a read failed; a link that leads
    // nowhere: where it points (empty where the system does not say).
    bool recordopened = false;
    std::string recordto;
    record cut;                   // UPGRADE.CUT, a record the operator put aside, where it is ours
    bool cutforeign = false;      // an UPGRADE.CUT that is not ours
    bool cutuntrusted = false;    // an UPGRADE.CUT that another account may change, not read
    plat::err unseennew = 0;      // why ACTIONS.NEW, beside that record, could not be looked at
    bool newlist = false;         // an ACTIONS.NEW stands: a list written that never took its place
    bool newwhole = false;        // listcut, mergecut: and it is the whole list, as its lines tell
    bool keepfirst = false;       // and the list it replaces, still ACTIONS.KOV, was to be kept as ACTIONS.OLD
    converted how = converted::no;
    bool looksold = false;        // recorded, yet USERS.KOV reads as an old user file
    bool oldthere = false;        // USERS.OLD is a file, to hold USERS.KOV against
    const version* oldrow = nullptr;  // USERS.OLD's version, where it is an old user file
    carry carries;                // how many of its users USERS.KOV carries

    // The old action lists (kovlift), in the order they were read, and
    // what stands under ACTIONS.KOV.
    std::vector<listseen> lists;
    plat::info actions;           // what stands under the name
    bool actionsfile = false;     // it is, or leads to, a file
    plat::rights actionsrights;   // and that file's rights
    // What the merge does with the list it replaces: keeps it as
    // ACTIONS.OLD where it is the installation's list from before the
    // upgrade (keeps: this run may; the full run always, --merge-only
    // where its record says no run replaced it yet), else replaces it, or
    // makes the first. oldlist: why an earlier ACTIONS.OLD cannot be
    // deleted, so that the list cannot be kept, and is not placed.
    bool keeps = true;
    mergeline::over listwas = mergeline::over::unsaid;
    plat::err oldlist = 0;
    bool oldlistthere = false;    // an earlier ACTIONS.OLD, which keeping it deletes
};

}  // namespace kov
