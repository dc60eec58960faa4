// Large user files, the program killed with SIGKILL at moments spread over
// its run: the old users survive, and a second run does the right thing.
// A kill keeps every change the process made, which is one of the states
// the power-cut sweep (powercut_test) checks at every call of a run and
// recovers from: here only what a real process alone shows is left, the
// system layer under a real directory, the lock given up by a process that
// died, and the real program run again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "scene.h"

namespace {

// One kill and what it left; counts a kill that caught USERS.NEW half
// written.
void killone(const scene& s, const learned& l, const inst& d, inst::child c, int& early, int& partial) {
    inst::kill(c);
    result r = inst::wait(c);
    if (r.status != 128 + 9) early++;  // it had finished
    check(s, l, d, r, true);
    // Killed while writing: the users untouched beside a part of the new
    // file, which the next run replaces.
    std::string neu = d.get("USERS.NEW");
    if (d.get("USERS.KOV") == l.orig && neu != "<none>" && neu.size() < l.conv.size()) partial++;
    rerun(s, l, d);
}

// Waits until USERS.NEW holds a part of the new file, or for as long as a
// slow run could take to get there.
void untilwriting(const inst& d, uint64_t full, std::chrono::steady_clock::duration run) {
    std::error_code e;
    auto end = std::chrono::steady_clock::now() + run * 10 + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) {
        uint64_t n = std::filesystem::file_size(d.path("USERS.NEW"), e);
        if (!e && n > 0 && n < full) return;
    }
}

void killsweep(const scene& s, int points) {
    learned l = learn(s);
    // The shortest of a few clean runs, so that the kills fall inside.
    auto whole = std::chrono::steady_clock::duration::max();
    for (int k = 0; k < 3; k++) {
        inst d;
        s.lay(d);
        auto t0 = std::chrono::steady_clock::now();
        d.run(s.p->exe, "", {}, s.p->yes);
        whole = std::min(whole, std::chrono::steady_clock::now() - t0);
    }
    int early = 0, partial = 0;
    for (int i = 0; i < points && !::testing::Test::HasFailure(); i++) {
        auto delay = whole * i * 9 / (points * 10);
        SCOPED_TRACE("killed after " +
                     std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
                     " us");
        inst d;
        s.lay(d);
        inst::child c = d.spawn(s.p->exe, "", {}, s.p->yes);
        std::this_thread::sleep_for(delay);
        killone(s, l, d, c, early, partial);
    }
    // Timed kills spread over a loaded machine may all miss the writing,
    // which is the moment that matters most: then kill as soon as USERS.NEW
    // is seen half written, a few times, as the writing is short.
    int watched = 0;
    for (; partial == 0 && watched < 10 && !::testing::Test::HasFailure(); watched++) {
        SCOPED_TRACE("killed while USERS.NEW was seen half written");
        inst d;
        s.lay(d);
        inst::child c = d.spawn(s.p->exe, "", {}, s.p->yes);
        untilwriting(d, l.conv.size(), whole);
        killone(s, l, d, c, early, partial);
    }
    // Kills that never caught the writing would prove nothing.
    EXPECT_GE(partial, 1);
    std::printf("%d kill points over %lld ms and %d watched, %d while writing USERS.NEW, %d after the end\n",
                points, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(whole).count(), watched,
                partial, early);
}

// Under wine a run spends most of its time starting and ending, and the
// writing is a short part of it: with four points none may fall on it.
#ifdef _WIN32
constexpr int points = 24;
#else
constexpr int points = 4;
#endif

TEST(Kills, Kovlift) { killsweep(kovlift_scene(10000), points); }
TEST(Kills, Kovhop) { killsweep(kovhop_scene(10000), points); }

}  // namespace
