#include "scene.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records.h"
#include "seam.h"
#include "texts.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using testing::EndsWith;
using testing::HasSubstr;

bool endswith(const std::string& s, const std::string& tail) { return testing::Value(s, EndsWith(tail)); }

#ifdef _WIN32
const char* const movecommand = "ren";
const char* const moveover = "move /y";
#else
const char* const movecommand = "mv";
const char* const moveover = "mv";
#endif

// The installation's files belong to the service that runs it, and the
// users are private: a root run must keep both.
void own(const inst& d, const std::string& name, unsigned mode) {
    d.chmod(name, mode);
#ifndef _WIN32
    if (root() && chown(d.path(name).c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
#endif
}

}  // namespace

bool sameusers(const std::string& a, const std::string& b, bool dated) {
    namespace v182 = records::v182;
    if (a.size() != b.size() || a.size() % v182::size != 0) return false;
    for (size_t i = 0; i < a.size(); i++) {
        size_t at = i % v182::size;
        if (dated && at >= v182::convdate && at < v182::convdate + 4) continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

learned learn(const scene& s) {
    inst d;
    s.lay(d);
    learned l;
    l.orig = d.get("USERS.KOV");
    l.owner = d.owner("USERS.KOV");
    l.oldold = d.get("USERS.OLD");
    l.neubefore = d.get("USERS.NEW");
    l.actions0 = d.get("ACTIONS.KOV");
    l.actowner = d.has("ACTIONS.KOV") ? d.owner("ACTIONS.KOV") : "";
    result r = d.run(s.p->exe, "", {}, s.p->yes);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, EndsWith(texts::alldone));
    l.conv = d.get("USERS.KOV");
    l.actions = d.get("ACTIONS.KOV");
    EXPECT_EQ(d.get("USERS.OLD"), l.orig);
    EXPECT_EQ(d.owner("USERS.KOV"), l.owner);
    if (l.actions != "<none>") {
        EXPECT_EQ(d.owner("ACTIONS.KOV"), l.actowner);
    }
    return l;
}

void check(const scene& s, const learned& l, const inst& d, const result& r, bool killed) {
    std::string kov = d.get("USERS.KOV"), old = d.get("USERS.OLD"), neu = d.get("USERS.NEW"),
                act = d.get("ACTIONS.KOV");
    SCOPED_TRACE("console: " + r.out + "\nerrors: " + r.err);
    // The old users survive byte for byte under one of the two names.
    EXPECT_TRUE(kov == l.orig || old == l.orig);
    // USERS.KOV is the old file, the whole converted one, or absent; once
    // converted it keeps the old one's owner and permission bits.
    EXPECT_TRUE(kov == "<none>" || kov == l.orig || sameusers(kov, l.conv, s.p->dated))
        << "USERS.KOV of " << kov.size() << " bytes";
    // Unless standard error says what could not be kept.
    bool kept = !testing::Value(r.err, HasSubstr("USERS.NEW: ")) ||
                !testing::Value(r.err, HasSubstr(" could not be kept from USERS.KOV"));
    if (kov != "<none>" && kov != l.orig && kept) {
        EXPECT_EQ(d.owner("USERS.KOV"), l.owner);
    }
    // ACTIONS.KOV is the earlier one (or none) or the whole new one, never
    // a part; the new one keeps the earlier one's owner.
    // Or none, where a kill fell between the list's two renames: the earlier
    // one kept as ACTIONS.OLD, the new one ACTIONS.NEW yet.
    bool between = killed && act == "<none>" && d.get("ACTIONS.OLD") == l.actions0 && d.get("ACTIONS.NEW") == l.actions;
    EXPECT_TRUE(act == l.actions0 || act == l.actions || between) << "ACTIONS.KOV of " << act.size() << " bytes";
    if (act == l.actions && l.actions != l.actions0 && !testing::Value(r.err, HasSubstr("ACTIONS.NEW: its ")) &&
        !testing::Value(r.err, HasSubstr("ACTIONS.NEW: read by "))) {
        EXPECT_EQ(d.owner("ACTIONS.KOV"), l.actowner);
    }
    if (killed) return;
    // A list written stays only where the users' renames stopped half way,
    // for the operator to put in place with them.
    // So too where the renames could not be made durable: the list waits
    // for them.
    EXPECT_TRUE(!d.has("ACTIONS.NEW") || d.get("ACTIONS.NEW") == "<dir>" || (kov == "<none>" && old == l.orig) ||
                testing::Value(r.err, HasSubstr("the renames could not be made durable in the directory")));

    // A stop before the replacement: nothing renamed; an incomplete
    // USERS.NEW removed, one that could not be made left alone.
    const std::string stops[] = {
        texts::msg("Can't read USERS.KOV", s.p->bang),
        texts::msg("Can't read USERS.OLD", s.p->bang),
        texts::msg("Can't read USERS.NEW", s.p->bang),
        texts::msg("Can't write USERS.NEW", s.p->bang),
        texts::msg("Can't open USERS.NEW", s.p->bang),
        texts::msg("Can't open USERS.KOV", s.p->bang),
        texts::msg("Can't write UPGRADE.LOG", s.p->bang),
        // The examination's refusals: before anything is written.
        texts::msg("Can't open ACTION.KOV", s.p->bang),
        texts::msg("Can't open TALKTYPE.KOV", s.p->bang),
        texts::msg("Can't open ACTIONS.KOV", s.p->bang),
        texts::msg("Can't read UPGRADE.LOG", s.p->bang),
        texts::msg("Can't read UPGRADE.CUT", s.p->bang),
        texts::msg("An earlier run was cut off before USERS.KOV was replaced", s.p->bang),
        texts::msg("An earlier run was cut off before ACTIONS.KOV was replaced", s.p->bang),
        texts::msg("An earlier --merge-only was cut off", s.p->bang),
        texts::msg("USERS.OLD is USERS.KOV under another name", s.p->bang),
        texts::msg("Two files here differ only in the case of their names", s.p->bang),
        texts::msg("This directory can be changed by other accounts", s.p->bang),
        texts::msg("UPGRADE.LOG is not a record of this tool", s.p->bang),
        texts::msg("USERS.KOV is already in the version 1.82 layout", s.p->bang),
        texts::msg("USERS.KOV is in use by another run", s.p->bang),
    };
    bool stopped = false;
    for (const std::string& m : stops) stopped = stopped || endswith(r.out, m);
    // The scenes have both lists: one that cannot be opened is a failure.
    bool merge = false;
    for (const char* m : {"Can't write ACTIONS.KOV!!", "Can't open ACTIONS.KOV!!", "Can't read ACTION.KOV!!",
                          "Can't read TALKTYPE.KOV!!", "Can't open ACTION.KOV!!", "Can't open TALKTYPE.KOV!!"})
        merge = merge || testing::Value(r.out, HasSubstr(m));
    bool notdone = endswith(r.out, texts::notdone);
    EXPECT_TRUE(stopped || notdone || endswith(r.out, texts::alldone));
    if (stopped) {
        EXPECT_EQ(kov, l.orig);
        EXPECT_EQ(old, l.oldold);
        EXPECT_TRUE(neu == "<none>" || neu == l.neubefore) << "USERS.NEW of " << neu.size() << " bytes";
    } else if (neu != "<none>") {
        // Left behind by a rename that failed: complete, as it was synced.
        EXPECT_TRUE(notdone);
        EXPECT_TRUE(sameusers(neu, l.conv, s.p->dated));
    }
    // The outcome is told truthfully: 1 for every failure, and a reason
    // on standard error.
    // The renames done, and the record could not say so: told on standard
    // error, and no success.
    bool unmarked = testing::Value(r.err, HasSubstr("UPGRADE.LOG: still says begun")) ||
                    testing::Value(r.err, HasSubstr("UPGRADE.LOG: does not say done"));
    bool failed = stopped || merge || notdone || unmarked;
    EXPECT_EQ(r.status, failed ? 1 : 0);
    if (failed) {
        EXPECT_THAT(r.err, HasSubstr(s.p->bang == "!!" ? "kovlift: " : "kovhop: "));
    }
}

void recover(const prog& p, site& s, const std::string& orig, const std::string& conv, const std::string& actions,
             const failing& fail) {
    auto expect = [&](bool ok, const std::string& check, const std::string& detail = "") {
        if (!ok) fail(check, detail);
    };
    std::string converted = texts::msg("USERS.KOV is already in the version 1.82 layout", p.bang);
    // A record put aside that another account may change (one of the
    // service's, as root runs; one on a file system without owners) is not
    // read, and stays, named on standard error.
    bool unread = false;
    // The renames standard error gives after lead, as the operator types
    // them, one after another: "mv A B, then: mv C D".
    auto follow = [&](const std::string& err, const std::string& lead) {
        size_t at = err.find(lead);
        if (at == std::string::npos) return false;
        std::string rest = err.substr(at + lead.size());
        rest = rest.substr(0, std::min(rest.find('\n'), rest.find(", or run")));
        for (size_t from = 0; from < rest.size();) {
            size_t end = rest.find(", then: ", from);
            std::string cmd = rest.substr(from, end == std::string::npos ? std::string::npos : end - from);
            from = end == std::string::npos ? rest.size() : end + 8;
            for (const char* c : {moveover, movecommand})
                if (cmd.compare(0, strlen(c) + 1, std::string(c) + " ") == 0) {
                    cmd = cmd.substr(strlen(c) + 1);
                    break;
                }
            size_t sp = cmd.find(' ');
            std::string a = cmd.substr(0, sp), b = cmd.substr(sp + 1);
            if (s.has(b)) s.remove(b);
            s.rename(a, b);
        }
        return true;
    };
    for (int step = 0; step < 5; step++) {
        std::string at = " (recovery step " + std::to_string(step) + ")";
        std::string kov = s.get("USERS.KOV"), old = s.get("USERS.OLD");
        expect(kov == orig || old == orig, "the old users are neither USERS.KOV nor USERS.OLD" + at);
        args check = p.yes;
        check.push_back("--check");
        std::string before = s.state();
        result c = s.run(check);
        expect(s.state() == before, "the check changed the installation" + at);
        result r = s.run(p.yes);
        unread = unread || testing::Value(r.err, HasSubstr(std::string(p.name) +
                                                          ": UPGRADE.CUT: another account can change it; not read\n"));
        expect(c.status == r.status, "the check and the run disagree" + at,
               "\n--- the check:\n" + c.out + "\n--- the run:\n" + r.out + r.err);
        if (r.status == 0) {
            expect(testing::Value(r.out, EndsWith(texts::alldone)), "a run with status 0 did not end with the closing line" + at,
                   r.out);
            break;
        }
        expect(s.state() == before, "a refused run changed the installation" + at, r.out + r.err);
        if (testing::Value(r.err, HasSubstr("finish it with: ")) ||
            testing::Value(r.err, HasSubstr("put it in place with: "))) {
            // Cut off between the renames, or before the list took its
            // place: the renames by hand finish it.
            bool list = testing::Value(r.out, EndsWith(texts::msg("An earlier run was cut off before ACTIONS.KOV was replaced",
                                                                  p.bang))) ||
                        testing::Value(r.out, EndsWith(texts::msg("An earlier --merge-only was cut off", p.bang)));
            bool users = testing::Value(r.out, EndsWith(texts::msg("An earlier run was cut off before USERS.KOV was replaced",
                                                                   p.bang))) ||
                         testing::Value(r.out, EndsWith(texts::msg("Can't open USERS.KOV", p.bang)));
            expect(list || users, "a cut-off run was not told as one" + at, r.out);
            if (!follow(r.err, "finish it with: ")) follow(r.err, "put it in place with: ");
            continue;
        }
        if (testing::Value(r.err, HasSubstr("build it again with: kovlift --merge-only")) ||
            testing::Value(r.err, HasSubstr("run 'kovlift --merge-only' again"))) {
            // A list in part: the merge again, from the lists.
            expect(s.run(args{"--merge-only", "--yes"}).status == 0, "the merge again failed" + at);
            continue;
        }
        if (testing::Value(r.err, HasSubstr(std::string("put the record aside and run again: ") + movecommand +
                                            " UPGRADE.LOG UPGRADE.CUT"))) {
            // Cut off before the renames: the record put aside, for the run
            // to carry what it says of the merge.
            expect(testing::Value(r.out, EndsWith(texts::msg("An earlier run was cut off before USERS.KOV was replaced",
                                                            p.bang))),
                   "a run cut off before its renames was not told as one" + at, r.out);
            s.rename("UPGRADE.LOG", "UPGRADE.CUT");
            continue;
        }
        if (testing::Value(r.err, HasSubstr("remove UPGRADE.LOG and run again"))) {
            s.remove("UPGRADE.LOG");
            continue;
        }
        if (testing::Value(r.err, HasSubstr("the same file as USERS.KOV; remove that name and run again"))) {
            // Cut inside a rename made of a link and an unlink.
            s.remove("USERS.OLD");
            continue;
        }
        // Done before: refused, and nothing to do but a name left over.
        expect(testing::Value(r.out, EndsWith(converted)), "the recovery met a refusal it has no step for" + at,
               r.out + r.err);
        if (testing::Value(r.err, HasSubstr("left by a run cut off in its last rename: remove USERS.NEW")))
            s.remove("USERS.NEW");
        break;
    }
    // The converted installation, whichever way it came.
    expect(sameusers(s.get("USERS.KOV"), conv, p.dated), "the recovery did not end in the converted users");
    expect(s.get("USERS.OLD") == orig, "the recovery did not end with the old users as USERS.OLD");
    expect(!s.has("USERS.NEW"), "the recovery left USERS.NEW");
    expect(s.has("UPGRADE.CUT") == unread, unread ? "the record put aside, not read, is gone"
                                                  : "the recovery left the record it put aside");
    expect(s.get("ACTIONS.KOV") == actions, "the recovery did not end in the new list");
    // And a record that every later run obeys.
    result again = s.run(p.yes);
    expect(testing::Value(again.out, EndsWith(converted)), "a run after the recovery was not refused",
           again.out + again.err);
}

namespace {

// An installation on the disk, run by the real program.
class disksite : public site {
public:
    disksite(const inst& d, const prog& p) : d(d), p(p) {}
    std::string state() override { return d.snapshot(); }
    result run(const args& a) override { return d.run(p.exe, "", {}, a); }
    std::string get(const std::string& name) override { return d.get(name); }
    bool has(const std::string& name) override { return d.has(name); }
    void rename(const std::string& from, const std::string& to) override {
        std::filesystem::rename(d.path(from), d.path(to));
    }
    void remove(const std::string& name) override { std::filesystem::remove(d.path(name)); }

private:
    const inst& d;
    const prog& p;
};

}  // namespace

void rerun(const scene& s, const learned& l, const inst& d) {
    disksite here(d, *s.p);
    recover(*s.p, here, l.orig, l.conv, l.actions,
            [](const std::string& check, const std::string& detail) { ADD_FAILURE() << check << detail; });
}

scene kovlift_scene(int users) {
    scene s;
    s.p = &liftprog();
    s.lay = [users](const inst& d) {
        // Lists that span several of the reader's 4 KiB blocks, so that a
        // read can fail in the middle of a record.
        std::string action;
        for (int i = 0; i < 60; i++)
            action += "act" + std::to_string(i) + "\r\nYou do thing " + std::to_string(i) +
                      " with some words to make the line longer.\r\n$n does it.\r\n$n does it to you.\r\n";
        d.put("ACTION.KOV", action);
        d.put("TALKTYPE.KOV", "say\nYou say $t\n$n says $t\n$n says to you $t\n");
        d.put("ACTIONS.KOV", "NORMAL\r\nearlier\r\nlist\r\n\r\n\r\n");
        own(d, "ACTIONS.KOV", 0664);
        std::string u;
        for (int i = 0; i < users; i++) u += records::v10x_user(i, i % 3 != 1);
        d.put("USERS.KOV", u);
        own(d, "USERS.KOV", 0640);
        d.put("USERS.OLD", "an earlier USERS.OLD");
    };
    return s;
}

scene kovhop_scene(int users) {
    scene s;
    s.p = &hopprog();
    s.lay = [users](const inst& d) {
        std::string u;
        for (int i = 0; i < users; i++) u += records::v180wb_user(i);
        d.put("USERS.KOV", u);
        own(d, "USERS.KOV", 0600);
        d.put("USERS.OLD", "an earlier USERS.OLD");
    };
    return s;
}

std::vector<os::call> calllog(const char* faulty, const std::function<void(const inst&)>& lay, const args& a,
                              std::vector<bool>* written) {
    inst d;
    lay(d);
    std::string log = d.dir + ".calls";
    d.run(faulty, "", {"KOV_FAULT_LOG=" + log}, a);
    std::vector<os::call> calls = seam::readlog(log, written);
    std::remove(log.c_str());
    return calls;
}

long callno(const char* faulty, const std::function<void(const inst&)>& lay, os::call c, int nth, const args& a) {
    std::vector<os::call> calls = calllog(faulty, lay, a);
    for (size_t n = 0; n < calls.size(); n++)
        if (calls[n] == c && --nth == 0) return (long)n + 1;
    return 0;
}

result inprocess(seam::memfs& fs, os::sys& sys, const prog& p, const args& a) {
    fs.console.clear();
    fs.errors.clear();
    std::vector<std::string> words{p.name};
    words.insert(words.end(), a.begin(), a.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status;
    {
        seam::use held(sys);
        status = p.main((int)words.size(), argv.data());
    }
    return {status, fs.console, fs.errors};
}

std::string reasonof(const std::string& error) {
    char buf[200];
    os::native().words(seam::code(error), buf, sizeof buf);
    return buf;
}

std::string foreseen(const std::string& checkout) {
    std::string lines;
    const std::string head = "on standard error:\n";
    size_t at = checkout.find(head);
    if (at == std::string::npos) return "";
    for (at += head.size(); at < checkout.size() && checkout.compare(at, 2, "  ") == 0;) {
        size_t end = checkout.find('\n', at);
        if (end == std::string::npos) end = checkout.size();
        lines += checkout.substr(at + 2, end - at - 2) + "\n";
        at = end + 1;
    }
    return lines;
}

std::string laststop(const std::string& out) {
    std::string last;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string l = out.substr(at, end - at);
        // The counter's steps go back over the line: what stands is after them.
        if (size_t b = l.rfind('\b'); b != std::string::npos) l = l.substr(b + 1);
        bool closing = l == "All Done!  Enjoy KOV v1.82!";
        if (l.rfind("Not done!", 0) == 0 || (!closing && !l.empty() && l.back() == '!')) last = l;
        at = end + 1;
    }
    return last;
}
