// Garbage in every input file, files of odd sizes and kinds: no crash, a
// clear outcome, nothing lost, and every output well formed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif


#include "props.h"
#include "records.h"
#include "scene.h"
#include "texts.h"

namespace {

std::string noise(std::mt19937& rnd, size_t n, bool texty) {
    // Texty noise is mostly letters and blanks with many line ends and CRs,
    // some zero and high bytes and a rare Ctrl-Z; raw noise is any byte.
    std::string s(n, '\0');
    for (auto& c : s) {
        unsigned r = rnd() % 2000;
        c = !texty ? (char)rnd()
            : r < 1 ? '\x1a'
            : r < 20 ? '\0'
            : r < 300 ? '\n'
            : r < 400 ? '\r'
            : r < 450 ? (char)rnd()
            : " \tabcdefghij"[r % 12];
    }
    return s;
}

const std::string& closing = texts::alldone;

long number_before(const std::string& out, const std::string& what) {
    size_t at = out.rfind(what);
    if (at == std::string::npos) return -1;
    size_t b = out.rfind('\b', at);
    return std::stol(out.substr(b + 1, at - b - 1));
}

TEST(BadInput, RandomBytesEverywhere) {
    std::mt19937 rnd(1996);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        inst d;
        d.put("ACTION.KOV", noise(rnd, rnd() % 6000, round % 2 == 0));
        d.put("TALKTYPE.KOV", noise(rnd, rnd() % 6000, round % 3 != 0));
        std::string old = noise(rnd, rnd() % (787 * 12), false);
        // Some records with both required texts, so that some are written.
        for (size_t r = 0; r + 787 <= old.size(); r += 787 * 2) {
            old[r] = 'S';
            old[r + 15] = 'L';
        }
        d.put("USERS.KOV", old);
        result r = d.run(kovlift, args{"--force"});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_THAT(r.out, testing::EndsWith(closing));
        long total = std::stol(r.out.substr(r.out.find("Done!  ") + 7));
        EXPECT_EQ(actionprops(d.get("ACTIONS.KOV"), total), "");
        std::string neu = d.get("USERS.KOV");
        EXPECT_EQ((long)neu.size() / 2048, number_before(r.out, " Users Converted."));
        EXPECT_EQ(d.get("USERS.OLD"), old);
        // Record n of the new file comes from the n-th usable old one.
        std::vector<std::string> kept = usable(old);
        ASSERT_EQ(neu.size(), kept.size() * 2048);
        for (size_t n = 0; n < kept.size(); n++)
            EXPECT_EQ(liftprops(neu.substr(n * 2048, 2048), kept[n]), "") << "record " << n;
    }
}

TEST(BadInput, RandomUserFileForKovhop) {
    std::mt19937 rnd(180);
    for (int round = 0; round < 10; round++) {
        inst d;
        std::string old = noise(rnd, rnd() % (1024 * 9), false);
        d.put("USERS.KOV", old);
        result r = d.run(kovhop, args{"--force"});
        ASSERT_EQ(r.status, 0);
        std::string neu = d.get("USERS.KOV");
        ASSERT_EQ(neu.size(), old.size() / 1024 * 2048);
        for (size_t i = 0; i < old.size() / 1024; i++)
            EXPECT_EQ(hopprops(neu.substr(i * 2048, 2048), old.substr(i * 1024, 1024)), "");
        EXPECT_EQ(d.get("USERS.OLD"), old);
    }
}

// Every input as a directory, as an empty file, as a single byte.
TEST(BadInput, OddFiles) {
    struct oddcase {
        const char* prog;
        const char* name;
        int kind;  // 0 directory, 1 empty, 2 one byte, 3 a FIFO
    };
    std::vector<oddcase> cases;
#ifdef _WIN32
    const int kinds = 3;
#else
    const int kinds = 4;
#endif
    for (const char* n : {"ACTION.KOV", "TALKTYPE.KOV", "ACTIONS.KOV", "ACTIONS.NEW", "USERS.KOV", "USERS.NEW", "USERS.OLD"})
        for (int k = 0; k < kinds; k++) cases.push_back({kovlift, n, k});
    for (const char* n : {"USERS.KOV", "USERS.NEW", "USERS.OLD"})
        for (int k = 0; k < kinds; k++) cases.push_back({kovhop, n, k});
    for (const oddcase& c : cases) {
        SCOPED_TRACE(std::string(c.prog == kovlift ? "kovlift " : "kovhop ") + c.name + " kind " +
                     std::to_string(c.kind));
        scene s = c.prog == kovlift ? kovlift_scene(3) : kovhop_scene(3);
        learned l = learn(s);
        inst d;
        s.lay(d);
        if (c.kind == 0) {
            std::filesystem::remove(d.path(c.name));
            d.mkdir(c.name);
            d.put(std::string(c.name) + "/inside", "x");
        } else if (c.kind == 3) {
#ifndef _WIN32
            std::filesystem::remove(d.path(c.name));
            mkfifo(d.path(c.name).c_str(), 0600);  // must neither hang nor be taken for a file
#endif
        } else {
            d.put(c.name, c.kind == 1 ? "" : "\x1a");
        }
        if (std::string(c.name) == "USERS.KOV") l.orig = d.get("USERS.KOV");
        if (std::string(c.name) == "USERS.OLD") l.oldold = d.get("USERS.OLD");
        l.neubefore = d.get("USERS.NEW");
        if (std::string(c.name) == "USERS.KOV" && c.kind > 0) l.conv = "";
        if (std::string(c.name) == "ACTIONS.KOV") {
            l.actions0 = d.get("ACTIONS.KOV");
            l.actowner = d.owner(c.kind == 3 ? "ACTION.KOV" : "ACTIONS.KOV");  // a FIFO is no model
        }
        if (std::string(c.name) == "USERS.KOV" && (c.kind == 0 || c.kind == 3)) {
            result r = d.run(c.prog, "y", {}, s.p->yes);
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(d.path("USERS.KOV"))));
            EXPECT_NE(r.out.find("Can't open USERS.KOV"), std::string::npos);
            EXPECT_EQ(r.status, 1);
            continue;
        }
        result r = d.run(c.prog, "y", {}, s.p->yes);
        // An odd list makes another new list (the merge's own tests say
        // which): here it only has to be whole.
        if (std::string(c.name) == "ACTION.KOV" || std::string(c.name) == "TALKTYPE.KOV") {
            l.actions = d.get("ACTIONS.KOV");
            long lines = 0;
            for (size_t at = 0; (at = l.actions.find("\r\n", at)) != std::string::npos; at += 2) lines++;
            EXPECT_EQ(actionprops(l.actions, lines / 5), "");
        }
        if (std::string(c.name) == "ACTIONS.KOV" && (c.kind == 0)) {
            // A directory is never replaced.
            EXPECT_NE(r.out.find("Can't open ACTIONS.KOV!!"), std::string::npos);
            EXPECT_EQ(d.get("ACTIONS.KOV"), "<dir>");
            EXPECT_EQ(r.status, 1);
            continue;
        }
        check(s, l, d, r, false);
    }
}

// USERS.KOV of exactly 32767 records (one byte short of 32768) and of
// 32768: converted, and refused before anything is touched.
TEST(BadInput, AtAndOverTheLimit) {
    const std::string lift = texts::liftbanner + texts::nolists + texts::liftopening;
    const std::string& hop = texts::hopbanner;
    const std::string& replaced = texts::replaced;
    std::string hopcounts = texts::counting(0, 32766);
    struct limitcase {
        const char* name;
        const char* prog;
        uint64_t size;
        int status;
        std::string out, names;
        size_t converted;  // bytes of the new USERS.KOV
    };
    const limitcase cases[] = {
        // All zero: every 1.0x record is dropped, every 1.80wb one carried.
        {"kovlift at the limit", kovlift, 32768 * 787 - 1, 0,
         lift + "0    \b\b\b\b\b0 Users Converted.\n\n" + replaced, "ACTIONS.KOV UPGRADE.LOG USERS.KOV USERS.OLD", 0},
        {"kovlift one byte over", kovlift, 32768 * 787, 1,
         texts::liftbanner + "\nUSERS.KOV holds more than 32767 users!!\n\n", "USERS.KOV", 0},
        {"kovhop at the limit", kovhop, 32768 * 1024 - 1, 0,
         hop + "\nConverting USERS.KOV: " + hopcounts + "\b\b\b\b\b32767 Users Converted.\n\n" + replaced,
         "UPGRADE.LOG USERS.KOV USERS.OLD", 32767 * 2048},
        {"kovhop one byte over", kovhop, 32768 * 1024, 1,
         hop + "\nUSERS.KOV holds more than 32767 users!\n\n", "USERS.KOV", 0},
    };
    for (const limitcase& c : cases) {
        SCOPED_TRACE(c.name);
        inst d;
        d.put("USERS.KOV", "");
        resize(d.path("USERS.KOV"), c.size);
        result r = d.run(c.prog);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(d.names(), c.names);
        if (c.status == 0) {
            EXPECT_EQ(d.get("USERS.OLD").size(), c.size);
            std::string neu = d.get("USERS.KOV");
            ASSERT_EQ(neu.size(), c.converted);
            if (!neu.empty()) {
                std::string zeros(1024, '\0');
                EXPECT_EQ(hopprops(neu.substr(0, 2048), zeros), "");
                EXPECT_EQ(hopprops(neu.substr(neu.size() - 2048), zeros), "");
            }
        } else {
            EXPECT_EQ(d.get("USERS.KOV").size(), c.size);  // untouched
        }
    }
}

}  // namespace

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kovhop.h"
#include "seam.h"

namespace {

// The look saw a file where a FIFO stands now: one swapped in between the
// look and the open.
class swappedin : public seam::wrap {
public:
    swappedin(os::sys& to, std::string name) : wrap(to), name_(std::move(name)) {}
    os::err look(const char* n, bool follow, os::info* i) override {
        os::err e = wrap::look(n, follow, i);
        if (!e && name_ == n && i->k == os::kind::other) i->k = os::kind::file;
        return e;
    }

private:
    std::string name_;
};

// An input opened after its look never waits for a writer, whatever was
// swapped in under its name: the run stops at once, refusing it.
TEST(BadInput, AFifoSwappedInAfterTheLookNeverBlocks) {
    inst d;
    ASSERT_EQ(mkfifo(d.path("USERS.KOV").c_str(), 0600), 0);
    swappedin sys(os::native(), "USERS.KOV");
    // Where the open does wait, a writer comes after a few seconds, so that
    // the test fails rather than hangs.
    std::atomic<bool> over{false};
    std::thread writer([&] {
        for (int i = 0; i < 50 && !over; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (over) return;
        int fd = ::open(d.path("USERS.KOV").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    auto start = std::chrono::steady_clock::now();
    int status = -1;
    std::string out = d.inside([&] {
        seam::use held(sys);
        std::string name = "kovhop";
        char* argv[] = {name.data(), nullptr};
        status = kov::kovhop_main(1, argv);
    });
    over = true;
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(status, 1);
    EXPECT_THAT(out, testing::EndsWith(texts::msg("Can't open USERS.KOV", "!")));
    EXPECT_EQ(d.get("USERS.KOV"), "<other>");
}

}  // namespace
#endif
