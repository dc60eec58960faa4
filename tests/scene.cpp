#include "scene.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "seam.h"
#include "texts.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

bool endswith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The installation's files belong to the service that runs it, and the
// users are private: a root run must keep both.
void own(const inst& d, const std::string& name, unsigned mode) {
    d.chmod(name, mode);
#ifndef _WIN32
    if (root() && chown(d.path(name).c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
#endif
}

}  // namespace

std::string content(const inst& d, const std::string& name) {
    if (!d.has(name)) return "<none>";
    auto type = std::filesystem::status(d.path(name)).type();
    if (type == std::filesystem::file_type::directory) return "<dir>";
    if (type != std::filesystem::file_type::regular) return "<other>";  // reading a FIFO would hang
    return d.get(name);
}

bool sameusers(const std::string& a, const std::string& b, bool dated) {
    if (a.size() != b.size() || a.size() % 2048 != 0) return false;
    for (size_t i = 0; i < a.size(); i++) {
        size_t at = i % 2048;
        if (dated && at >= 917 && at < 921) continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

void learn(scene& s) {
    inst d;
    s.lay(d);
    s.orig = content(d, "USERS.KOV");
    s.owner = d.owner("USERS.KOV");
    s.oldold = d.has("USERS.OLD") ? content(d, "USERS.OLD") : "";
    s.neubefore = content(d, "USERS.NEW");
    s.actions0 = d.has("ACTIONS.KOV") ? content(d, "ACTIONS.KOV") : "";
    s.actowner = d.has("ACTIONS.KOV") ? d.owner("ACTIONS.KOV") : "";
    result r = d.run(s.clean, "", {}, s.flags);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(endswith(r.out, texts::alldone)) << r.out;
    s.conv = content(d, "USERS.KOV");
    s.actions = d.has("ACTIONS.KOV") ? content(d, "ACTIONS.KOV") : "";
    ASSERT_EQ(content(d, "USERS.OLD"), s.orig);
    ASSERT_EQ(d.owner("USERS.KOV"), s.owner);
    if (!s.actions.empty()) {
        ASSERT_EQ(d.owner("ACTIONS.KOV"), s.actowner);
    }
}

void check(const scene& s, const inst& d, const result& r, bool killed) {
    std::string kov = content(d, "USERS.KOV"), old = content(d, "USERS.OLD"),
                neu = content(d, "USERS.NEW"), act = content(d, "ACTIONS.KOV");
    SCOPED_TRACE("console: " + r.out + "\nerrors: " + r.err);
    // The old users survive byte for byte under one of the two names.
    EXPECT_TRUE(kov == s.orig || old == s.orig);
    // USERS.KOV is the old file, the whole converted one, or absent; once
    // converted it keeps the old one's owner and permission bits.
    EXPECT_TRUE(kov == "<none>" || kov == s.orig || sameusers(kov, s.conv, s.dated))
        << "USERS.KOV of " << kov.size() << " bytes";
    if (kov != "<none>" && kov != s.orig) {
        EXPECT_EQ(d.owner("USERS.KOV"), s.owner);
    }
    // ACTIONS.KOV is the earlier one (or none) or the whole new one, never
    // a part; the new one keeps the earlier one's owner.
    EXPECT_TRUE(act == (s.actions0.empty() ? "<none>" : s.actions0) || act == s.actions)
        << "ACTIONS.KOV of " << act.size() << " bytes";
    if (act == s.actions && s.actions != s.actions0) {
        EXPECT_EQ(d.owner("ACTIONS.KOV"), s.actowner);
    }
    if (killed) return;
    EXPECT_TRUE(!d.has("ACTIONS.NEW") || content(d, "ACTIONS.NEW") == "<dir>");

    // A stop before the replacement: nothing renamed; an incomplete
    // USERS.NEW removed, one that could not be made left alone.
    const std::string stops[] = {
        texts::msg("Can't read USERS.KOV", s.bang),
        texts::msg("Can't write USERS.NEW", s.bang),
        texts::msg("Can't open USERS.NEW", s.bang),
        texts::msg("Can't open USERS.KOV", s.bang),
    };
    bool stopped = false;
    for (const std::string& m : stops) stopped = stopped || endswith(r.out, m);
    // The scenes have both lists: one that cannot be opened is a failure.
    bool merge = false;
    for (const char* m : {"Can't write ACTIONS.KOV!!", "Can't open ACTIONS.KOV!!", "Can't read ACTION.KOV!!",
                          "Can't read TALKTYPE.KOV!!", "Can't open ACTION.KOV!!", "Can't open TALKTYPE.KOV!!"})
        merge = merge || has(r.out, m);
    bool notdone = endswith(r.out, texts::notdone);
    EXPECT_TRUE(stopped || notdone || endswith(r.out, texts::alldone));
    if (stopped) {
        EXPECT_EQ(kov, s.orig);
        EXPECT_EQ(old, s.oldold.empty() ? "<none>" : s.oldold);
        EXPECT_TRUE(neu == "<none>" || neu == s.neubefore) << "USERS.NEW of " << neu.size() << " bytes";
    } else if (neu != "<none>") {
        // Left behind by a rename that failed: complete, as it was synced.
        EXPECT_TRUE(notdone);
        EXPECT_TRUE(sameusers(neu, s.conv, s.dated));
    }
    // The outcome is told truthfully: 1 for every failure, and a reason
    // on standard error.
    bool failed = stopped || merge || notdone;
    EXPECT_EQ(r.status, failed ? 1 : 0);
    if (failed) {
        EXPECT_TRUE(has(r.err, s.bang == "!!" ? "kovlift: " : "kovhop: "));
    }
}

void rerun(const scene& s, const inst& d) {
    std::string kov = content(d, "USERS.KOV"), old = content(d, "USERS.OLD"),
                neu = content(d, "USERS.NEW");
    const args& yes = s.flags;
    if (kov == "<none>") {
        // Killed between the renames: the old file is USERS.OLD and the
        // whole converted one USERS.NEW, ready to be renamed by hand.
        EXPECT_EQ(old, s.orig);
        EXPECT_TRUE(sameusers(neu, s.conv, s.dated));
        result r = d.run(s.clean, "", {}, yes);
        EXPECT_TRUE(endswith(r.out, texts::msg("Can't open USERS.KOV", s.bang))) << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(content(d, "USERS.OLD"), old);
        EXPECT_EQ(content(d, "USERS.NEW"), neu);
        EXPECT_EQ(content(d, "USERS.KOV"), "<none>");
        return;
    }
    if (kov != s.orig) {
        // The job was done: a second run refuses the converted file and
        // changes nothing at all.
        EXPECT_EQ(old, s.orig);
        std::string before = d.snapshot();
        result r = d.run(s.clean, "", {}, yes);
        EXPECT_TRUE(endswith(r.out, texts::msg("USERS.KOV is already in the version 1.82 layout", s.bang)))
            << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(d.snapshot(), before);
        return;
    }
    if (old == s.orig) {
        // Killed inside a rename made of a link and an unlink: USERS.OLD is
        // a second name of USERS.KOV. The run refuses, changing nothing;
        // removing that second name by hand, as the README says, mends it.
        std::string before = d.snapshot();
        result r = d.run(s.clean, "", {}, yes);
        EXPECT_TRUE(endswith(r.out, texts::msg("USERS.OLD is USERS.KOV under another name", s.bang))) << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(d.snapshot(), before);
        std::filesystem::remove(d.path("USERS.OLD"));
    }
    result r = d.run(s.clean, "", {}, yes);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(endswith(r.out, texts::alldone)) << r.out;
    EXPECT_TRUE(sameusers(content(d, "USERS.KOV"), s.conv, s.dated));
    EXPECT_EQ(content(d, "USERS.OLD"), s.orig);
    EXPECT_EQ(content(d, "USERS.NEW"), "<none>");
    if (!s.actions.empty()) {
        EXPECT_EQ(content(d, "ACTIONS.KOV"), s.actions);
    }
}

std::string v10x_user(int i, bool usable) {
    std::string r(787, '\0');
    std::string name = "user" + std::to_string(i);
    r.replace(0, name.size(), name);
    if (usable) r.replace(15, 9, "Long Name");
    r.replace(57, 12, "a line text ");
    r.replace(127, 5, "label");
    r.replace(142, 6, "line 0");
    return r;
}

std::string v180wb_user(int i) {
    std::string r(1024, '\0');
    for (int k = 0; k < 1024; k++) r[k] = (char)(k + i);
    return r;
}

scene kovlift_scene(int users) {
    scene s;
    s.clean = kovlift;
    s.faulty = kovlift_faults;
    s.bang = "!!";
    s.dated = true;
    s.flags = {"--yes"};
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
        for (int i = 0; i < users; i++) u += v10x_user(i, i % 3 != 1);
        d.put("USERS.KOV", u);
        own(d, "USERS.KOV", 0640);
        d.put("USERS.OLD", "an earlier USERS.OLD");
    };
    return s;
}

scene kovhop_scene(int users) {
    scene s;
    s.clean = kovhop;
    s.faulty = kovhop_faults;
    s.bang = "!";
    s.dated = false;
    s.lay = [users](const inst& d) {
        std::string u;
        for (int i = 0; i < users; i++) u += v180wb_user(i);
        d.put("USERS.KOV", u);
        own(d, "USERS.KOV", 0600);
        d.put("USERS.OLD", "an earlier USERS.OLD");
    };
    return s;
}

long callno(const char* faulty, const std::function<void(const inst&)>& lay, const std::string& call, int nth,
            const args& a) {
    inst d;
    lay(d);
    std::string log = d.dir + ".calls";
    d.run(faulty, "", {"KOV_FAULT_LOG=" + log}, a);
    std::ifstream in(log);
    long n = 0;
    for (std::string l; std::getline(in, l);) {
        n++;
        if (l == call && --nth == 0) break;
    }
    std::remove(log.c_str());
    return nth == 0 ? n : 0;
}

std::string reasonof(const std::string& error) {
    char buf[200];
    os::native().text(seam::code(error), buf, sizeof buf);
    return buf;
}
