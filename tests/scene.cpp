#include "scene.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

bool endswith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string closing = "\n\nAll Done!  Enjoy KOV v1.82!\n\n";

}  // namespace

std::string content(const inst& d, const std::string& name) {
    if (!d.has(name)) return "<none>";
    if (std::filesystem::is_directory(d.path(name))) return "<dir>";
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
    s.oldold = d.has("USERS.OLD") ? content(d, "USERS.OLD") : "";
    s.neubefore = content(d, "USERS.NEW");
    result r = d.run(s.clean);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(endswith(r.out, closing)) << r.out;
    s.conv = content(d, "USERS.KOV");
    s.actions = d.has("ACTIONS.KOV") ? content(d, "ACTIONS.KOV") : "";
    ASSERT_EQ(content(d, "USERS.OLD"), s.orig);
}

void check(const scene& s, const inst& d, const result& r, bool killed) {
    std::string kov = content(d, "USERS.KOV"), old = content(d, "USERS.OLD"),
                neu = content(d, "USERS.NEW");
    SCOPED_TRACE("console: " + r.out);
    // The old users survive byte for byte under one of the two names.
    EXPECT_TRUE(kov == s.orig || old == s.orig);
    // USERS.KOV is the old file, the whole converted one, or absent.
    EXPECT_TRUE(kov == "<none>" || kov == s.orig || sameusers(kov, s.conv, s.dated))
        << "USERS.KOV of " << kov.size() << " bytes";
    if (killed) return;

    const std::string stops[] = {
        "\nCan't read USERS.KOV" + s.bang + "\n\n",
        "\nCan't write USERS.NEW" + s.bang + "\n\n",
    };
    const std::string refusals[] = {
        "\nCan't open USERS.KOV" + s.bang + "\n\n",
        "\nCan't open USERS.NEW" + s.bang + "\n\n",
    };
    bool stopped = false, refused = false;
    for (const std::string& m : stops) stopped = stopped || endswith(r.out, m);
    for (const std::string& m : refusals) refused = refused || endswith(r.out, m);
    EXPECT_TRUE(stopped || refused || endswith(r.out, closing));
    if (stopped || refused) {
        // Stopped before the replacement: nothing renamed; an incomplete
        // USERS.NEW removed, one that could not be opened left alone.
        EXPECT_EQ(kov, s.orig);
        EXPECT_EQ(old, s.oldold.empty() ? "<none>" : s.oldold);
        EXPECT_EQ(neu, stopped ? "<none>" : s.neubefore);
    } else if (neu != "<none>") {
        // Left behind by a rename that failed: complete, as it was synced.
        EXPECT_TRUE(sameusers(neu, s.conv, s.dated));
    }
    bool beyond = r.out.find("Can't read") != std::string::npos ||
                  r.out.find("Can't write") != std::string::npos;
    EXPECT_EQ(r.status, beyond ? 1 : 0);
}

void rerun(const scene& s, const inst& d) {
    std::string kov = content(d, "USERS.KOV"), old = content(d, "USERS.OLD"),
                neu = content(d, "USERS.NEW");
    if (kov == "<none>") {
        // Killed between the renames: the old file is USERS.OLD and the
        // whole converted one USERS.NEW, ready to be renamed by hand.
        EXPECT_EQ(old, s.orig);
        EXPECT_TRUE(sameusers(neu, s.conv, s.dated));
        result r = d.run(s.clean, "y");
        EXPECT_TRUE(endswith(r.out, "\nCan't open USERS.KOV" + s.bang + "\n\n")) << r.out;
        EXPECT_EQ(content(d, "USERS.OLD"), old);
        EXPECT_EQ(content(d, "USERS.NEW"), neu);
        EXPECT_EQ(content(d, "USERS.KOV"), "<none>");
        return;
    }
    if (kov != s.orig) {
        // The job was done; a second run is not for a converted file.
        EXPECT_EQ(old, s.orig);
        return;
    }
    // "y": a partial ACTIONS.KOV left by the kill is rebuilt.
    result r = d.run(s.clean, "y");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(endswith(r.out, closing)) << r.out;
    EXPECT_TRUE(sameusers(content(d, "USERS.KOV"), s.conv, s.dated));
    EXPECT_EQ(content(d, "USERS.OLD"), s.orig);
    EXPECT_EQ(content(d, "USERS.NEW"), "<none>");
    if (!s.actions.empty()) {
        EXPECT_EQ(content(d, "ACTIONS.KOV"), s.actions);
    }
}

namespace {

std::string olduser(int i, bool usable) {
    std::string r(787, '\0');
    std::string name = "user" + std::to_string(i);
    r.replace(0, name.size(), name);
    if (usable) r.replace(15, 9, "Long Name");
    r.replace(57, 12, "a line text ");
    r.replace(127, 5, "label");
    r.replace(142, 6, "line 0");
    return r;
}

std::string newuser(int i) {
    std::string r(1024, '\0');
    for (int k = 0; k < 1024; k++) r[k] = (char)(k + i);
    return r;
}

}  // namespace

scene kovlift_scene(int users) {
    scene s;
    s.clean = kovlift;
    s.faulty = kovlift_faults;
    s.bang = "!!";
    s.dated = true;
    s.lay = [users](const inst& d) {
        d.put("ACTION.KOV", "wave\r\nYou wave.\r\n$n waves.\r\n$n waves at you.\r\n"
                            "bow\r\nYou bow.\r\n$n bows.\r\n$n bows to you.\r\n");
        d.put("TALKTYPE.KOV", "say\nYou say $t\n$n says $t\n$n says to you $t\n");
        std::string u;
        for (int i = 0; i < users; i++) u += olduser(i, i % 3 != 1);
        d.put("USERS.KOV", u);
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
        for (int i = 0; i < users; i++) u += newuser(i);
        d.put("USERS.KOV", u);
        d.put("USERS.OLD", "an earlier USERS.OLD");
    };
    return s;
}
