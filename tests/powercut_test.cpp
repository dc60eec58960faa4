// The power cut after every file system call of a run of each program, in
// memory: whatever the disk keeps of what was not yet durable, lost a step
// at a time, holds the old users, a list that is the earlier or the whole
// new one, and a record a later run obeys; the README's recovery brings it
// to the converted installation. A process killed at a moment (kill_test)
// keeps every change it made; only a cut can lose one, so only here does a
// missing sync show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "kovhop.h"
#include "kovlift.h"
#include "records.h"
#include "scene.h"
#include "seam.h"
#include "texts.h"

namespace {

constexpr size_t kib64 = 64 * 1024;  // the platform layer's file buffer: one system write or read

using testing::EndsWith;
using testing::HasSubstr;

// A program as the sweep runs it, in this process, on its installation.
struct program {
    const prog& p;
    std::function<void(seam::memfs&)> lay;
};

// Lists of several reads each, merged into several writes; users some of
// which are dropped, converted into several writes; an earlier list and
// an earlier USERS.OLD for the run to replace.
void laylift(seam::memfs& fs) {
    std::string action, talk;
    for (int i = 0; i < 2000; i++)
        action += "act" + std::to_string(i) + "\r\nYou do thing " + std::to_string(i) +
                  " with some words to make the line longer.\r\n$n does it.\r\n$n does it to you.\r\n";
    for (int i = 0; i < 700; i++)
        talk += "say" + std::to_string(i) + "\nYou say $t and more words\n$n says $t\n$n says to you $t\n";
    fs.put("ACTION.KOV", action);
    fs.put("TALKTYPE.KOV", talk);
    fs.put("ACTIONS.KOV", "NORMAL\r\nearlier\r\nlist\r\n\r\n\r\n");
    std::string u;
    for (int i = 0; i < 300; i++) u += records::v10x_user(i, i % 3 != 1);
    fs.put("USERS.KOV", u);
    fs.put("USERS.OLD", "an earlier USERS.OLD");
}

void layhop(seam::memfs& fs) {
    std::string u;
    for (int i = 0; i < 200; i++) u += records::v180wb_user(i);
    fs.put("USERS.KOV", u);
    fs.put("USERS.OLD", "an earlier USERS.OLD");
}

// Made when the test runs: the programs' descriptors are not there before.
program lift() { return {liftprog(), laylift}; }
program hop() { return {hopprog(), layhop}; }

// Notes what the console held when the first call after the cut was made:
// what the operator may have read before the power went.
class watch : public seam::wrap {
public:
    explicit watch(seam::memfs& m) : wrap(m), fs(m) {}
    size_t seen = std::string::npos;

protected:
    os::err on(os::call) override {
        if (seen == std::string::npos && fs.cutafter > 0 && fs.calls >= fs.cutafter) seen = fs.console.size();
        return 0;
    }

private:
    seam::memfs& fs;
};

struct ran {
    int status;
    std::string out, err;
    std::string said;  // the console as the power went
};

ran run(seam::memfs& fs, const prog& p, const args& a) {
    watch w(fs);
    result r = inprocess(fs, w, p, a);
    return {r.status, r.out, r.err, fs.console.substr(0, std::min(w.seen, fs.console.size()))};
}

// Everything a later run can tell apart: each name, which names are one
// file, its owner, bits and bytes.
std::string state(seam::memfs& fs) {
    std::istringstream names(fs.names());
    std::map<uint64_t, size_t> files;
    std::string s, name;
    while (names >> name) {
        os::info i;
        fs.look(name.c_str(), false, &i);
        size_t id = files.emplace(i.ino, files.size()).first->second;
        s += name + " #" + std::to_string(id) + " " + std::to_string(i.m.mode) + " " + std::to_string(i.m.uid) +
             ":" + std::to_string(i.m.gid) + " " + std::to_string(i.size) + "\n" + fs.get(name) + "\n";
    }
    return s;
}

bool has(const std::string& s, const std::string& part) { return testing::Value(s, HasSubstr(part)); }
bool endswith(const std::string& s, const std::string& tail) { return testing::Value(s, EndsWith(tail)); }

// What the laid installation is, and what a clean run makes of it.
struct learned {
    std::string orig, oldold, actions0;  // USERS.KOV, USERS.OLD, ACTIONS.KOV before
    std::string conv, actions;           // USERS.KOV and ACTIONS.KOV after
    std::string finished;                // the whole directory after
    long calls = 0;                      // file system calls of the run
};

// A failure of one of the sweep's checks, told the first time with where
// it was met, counted after: a fault breaks a check at many cut points.
struct tally {
    long cuts = 0, states = 0, done = 0, merged = 0;
    int between = 0, firstonly = 0, partial = 0;
    size_t mostpending = 0;
    std::map<std::string, long> broken;
    std::string where;

    void expect(bool ok, const std::string& check, const std::string& detail = "") {
        if (ok) return;
        if (broken[check]++ == 0) ADD_FAILURE() << check << " " << detail << "\n  at " << where;
    }
};

// The file system in memory as a place to follow the recovery in.
class memsite : public site {
public:
    memsite(seam::memfs& fs, const prog& p) : fs(fs), p(p) {}
    std::string state() override { return ::state(fs); }
    result run(const args& a) override {
        ran r = ::run(fs, p, a);
        return {r.status, r.out, r.err};
    }
    std::string get(const std::string& name) override { return fs.get(name); }
    bool has(const std::string& name) override { return fs.has(name); }
    void rename(const std::string& from, const std::string& to) override { fs.rename(from.c_str(), to.c_str()); }
    void remove(const std::string& name) override { fs.remove(name.c_str()); }

private:
    seam::memfs& fs;
    const prog& p;
};

// The README's recovery on the file system as it stands, each check that
// fails tallied.
void follow(seam::memfs& fs, const program& p, const learned& l, tally& t) {
    memsite here(fs, p.p);
    recover(p.p, here, l.orig, l.conv, l.actions,
            [&](const std::string& check, const std::string& detail) { t.expect(false, "(e) " + check, detail); });
}

learned learn(const program& p) {
    learned l;
    seam::memfs fs;
    p.lay(fs);
    l.orig = fs.get("USERS.KOV");
    l.oldold = fs.get("USERS.OLD");
    l.actions0 = fs.get("ACTIONS.KOV");
    ran r = run(fs, p.p, p.p.yes);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(endswith(r.out, texts::alldone)) << r.out;
    l.calls = fs.calls;
    l.conv = fs.get("USERS.KOV");
    l.actions = fs.get("ACTIONS.KOV");
    l.finished = state(fs);
    EXPECT_EQ(fs.get("USERS.OLD"), l.orig);
    return l;
}

// One way to lose what was not durable: keep its first part, but one.
struct loss {
    size_t keep, drop;
};

// The ways to lose what was not durable: every first part when there are
// few, else a spread from none to all; and all of it but one change, for
// each (the disk need not keep the order of what it was not told to sync).
std::vector<loss> losses(size_t pending) {
    std::vector<loss> k;
    if (pending <= 40) {
        for (size_t n = 0; n <= pending; n++) k.push_back({n, seam::memfs::none});
    } else {
        for (size_t n = 0; n < 40; n++) k.push_back({n * pending / 39, seam::memfs::none});
    }
    for (size_t d = 0; d + 1 < pending && pending <= 40; d++) k.push_back({pending, d});
    return k;
}

void sweep(const program& p) {
    auto t0 = std::chrono::steady_clock::now();
    learned l = learn(p);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Large enough that the new files are written, and the old read, in
    // several pieces: a cut can fall between them.
    ASSERT_GE(l.conv.size(), 4 * kib64);
    ASSERT_GE(l.orig.size(), 2 * kib64);
    if (&p.p == &liftprog()) {
        seam::memfs fs;
        p.lay(fs);
        ASSERT_GE(l.actions.size(), 4 * kib64);
        ASSERT_GE(fs.get("ACTION.KOV").size(), 3 * kib64);
    }
    tally t;
    for (long n = 1; n <= l.calls; n++) {
        seam::memfs fs;
        p.lay(fs);
        fs.cutafter = n;
        ran r = run(fs, p.p, p.p.yes);
        t.cuts++;
        bool done = has(r.said, texts::alldone);
        if (!fs.has("USERS.KOV")) t.between++;
        bool bothrenamed = sameusers(fs.get("USERS.KOV"), l.conv, p.p.dated);
        t.mostpending = std::max(t.mostpending, fs.pending());
        for (loss lost : losses(fs.pending())) {
            std::unique_ptr<seam::memfs> after = fs.aftercut(lost.keep, lost.drop);
            t.states++;
            t.where = std::string(p.p.name) + ": the power cut after call " + std::to_string(n) + " of " +
                      std::to_string(l.calls) + ", " + std::to_string(lost.keep) + " of " + std::to_string(fs.pending()) +
                      " changes not yet durable kept" +
                      (lost.drop == seam::memfs::none ? std::string()
                                                      : " but change " + std::to_string(lost.drop) + " lost") +
                      "; the console then ended:\n" +
                      r.said.substr(r.said.size() - std::min<size_t>(r.said.size(), 200));
            std::string kov = after->get("USERS.KOV"), old = after->get("USERS.OLD"), neu = after->get("USERS.NEW"),
                        act = after->get("ACTIONS.KOV");
            t.expect(kov == l.orig || old == l.orig, "(a) the old users are neither USERS.KOV nor USERS.OLD");
            t.expect(old == l.orig || old == l.oldold || old == "<none>",
                     "(a) USERS.OLD is neither the old users, the earlier USERS.OLD nor gone",
                     "(" + std::to_string(old.size()) + " bytes)");
            t.expect(kov == l.orig || sameusers(kov, l.conv, p.p.dated) ||
                         (kov == "<none>" && sameusers(neu, l.conv, p.p.dated) && old == l.orig),
                     "(b) USERS.KOV is neither the old users nor the whole conversion",
                     "(USERS.KOV of " + std::to_string(kov.size()) + " bytes, USERS.NEW of " +
                         std::to_string(neu.size()) + ")");
            // Or none between the list's two renames: the earlier one kept as
            // ACTIONS.OLD, the new one ACTIONS.NEW yet.
            bool between = act == "<none>" && after->get("ACTIONS.OLD") == l.actions0 &&
                           after->get("ACTIONS.NEW") == l.actions;
            t.expect(act == l.actions0 || act == l.actions || between,
                     "(c) ACTIONS.KOV is neither the earlier nor the new list",
                     "(" + std::to_string(act.size()) + " bytes)");
            std::string now = state(*after);
            if (done) {
                t.done++;
                t.expect(now == l.finished, "(d) the run said it was done, and the disk is not the finished one",
                         "(names: " + after->names() + ")");
                t.expect(endswith(after->get("UPGRADE.LOG"), "state: done\r\n"),
                         "(d) the run said it was done, and the record does not");
            }
            // The new list takes its place only once the users are replaced,
            // and durably once the record says it did.
            if (act == l.actions && l.actions != l.actions0)
                t.expect(sameusers(kov, l.conv, p.p.dated), "(d) the new list is in place, and the users are not");
            bool placed = has(after->get("UPGRADE.LOG"), "\r\nstate: list placed\r\n");
            t.merged += placed;
            if (placed) t.expect(act == l.actions, "(d) the record says the list is in place, and it is not");
            if (kov == "<none>" && old == l.orig && bothrenamed) t.firstonly++;
            if (kov == l.orig && neu != "<none>" && !neu.empty() && neu.size() < l.conv.size()) t.partial++;
            follow(*after, p, l, t);
        }
    }
    // A sweep that never met these would prove little.
    EXPECT_GE(t.between, 1) << "no cut fell between the two renames";
    EXPECT_GE(t.firstonly, 1) << "no state kept the first rename and lost the second";
    EXPECT_GE(t.partial, 1) << "no state held a part of USERS.NEW";
    EXPECT_GE(t.done, 1) << "no cut came after the run said it was done";
    if (&p.p == &liftprog()) {
        EXPECT_GE(t.merged, 1) << "no cut came after the record said the list was in place";
    }
    for (auto& [check, times] : t.broken) std::printf("%s: broken in %ld states\n", check.c_str(), times);
    std::printf("%s: %ld cut points, %ld states checked and recovered (at most %zu changes not durable at a cut); "
                "%d cuts between the renames, %d states with the first rename only, %d with a part of USERS.NEW, "
                "%ld after the run said it was done, %ld after the record said the list was in place; %lld ms\n",
                p.p.name, t.cuts, t.states, t.mostpending, t.between, t.firstonly, t.partial, t.done, t.merged,
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                    .count());
}

// A new list that cannot be put in place: the record is written again to
// say the merge failed. Cut anywhere, a record that says the list was
// written finds it written, or its ACTIONS.NEW still there, which tells a
// later run that it never took ACTIONS.KOV's place.
TEST(PowerCut, AListThatCannotBePlaced) {
    struct noplace : seam::wrap {
        explicit noplace(os::sys& s) : wrap(s) {}
        os::err replace(const char* a, const char* b) override {
            if (std::string(a) == "ACTIONS.NEW") return EIO;
            return wrap::replace(a, b);
        }
        os::err rename(const char* a, const char* b) override {
            if (std::string(a) == "ACTIONS.NEW") return EIO;
            return wrap::rename(a, b);
        }
    };
    const prog& p = liftprog();
    auto ran = [&](seam::memfs& fs) {
        std::vector<std::string> words{p.name, "--yes"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        noplace np(fs);
        seam::use held(np);
        return p.main((int)words.size(), argv.data());
    };
    seam::memfs whole;
    laylift(whole);
    std::string earlier = whole.get("ACTIONS.KOV");
    ASSERT_EQ(ran(whole), 1);
    long calls = whole.calls;
    EXPECT_THAT(whole.get("UPGRADE.LOG"), HasSubstr("merge: failed, ACTIONS.KOV kept\r\n"));
    EXPECT_FALSE(whole.has("ACTIONS.NEW"));
    EXPECT_EQ(whole.get("ACTIONS.KOV"), earlier);
    long states = 0, broken = 0;
    std::string first;
    for (long n = 1; n <= calls; n++) {
        seam::memfs fs;
        laylift(fs);
        fs.cutafter = n;
        ran(fs);
        for (loss lost : losses(fs.pending())) {
            std::unique_ptr<seam::memfs> after = fs.aftercut(lost.keep, lost.drop);
            states++;
            std::string log = after->get("UPGRADE.LOG");
            size_t at = log.rfind("\r\nmerge: ");
            bool wrote = at != std::string::npos && log.compare(at + 2, 12, "merge: wrote") == 0;
            if (wrote && after->get("ACTIONS.KOV") == earlier && !after->has("ACTIONS.NEW") && broken++ == 0)
                first = "the power cut after call " + std::to_string(n) + ", " + std::to_string(lost.keep) + " of " +
                        std::to_string(fs.pending()) + " changes kept" +
                        (lost.drop == seam::memfs::none ? "" : " but change " + std::to_string(lost.drop)) +
                        "; names: " + after->names();
        }
    }
    EXPECT_EQ(broken, 0) << "the record says the list was written, and neither it nor ACTIONS.NEW is there, in "
                         << broken << " of " << states << " states; the first: " << first;
}

TEST(PowerCut, Kovlift) { sweep(lift()); }
TEST(PowerCut, Kovhop) { sweep(hop()); }

}  // namespace
