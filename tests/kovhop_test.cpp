// KOVHOP end to end.
#include <gtest/gtest.h>


#include "texts.h"

namespace {

using namespace texts;
const std::string& banner = hopbanner;
const std::string& opening = hopopening;

// Record i: every byte distinct from its neighbours and from other records.
std::string record(int i) {
    std::string r(1024, '\0');
    for (int k = 0; k < 1024; k++) r[k] = (char)((k * 7 + i * 13 + 1) & 0xff);
    r[925] = (char)('A' + i);
    return r;
}

std::string want(const std::string& old) {
    std::string r = old + std::string(1024, '\0');
    r[925] = '?';
    return r;
}

TEST(Kovhop, CarriesEveryRecordOver) {
    inst d;
    std::string old = record(0) + record(1) + record(2);
    d.put("USERS.KOV", old);
    result r = d.run(kovhop);
    EXPECT_EQ(r.out, banner + opening + counter({0, 1, 2}) + converted(3) + replaced);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.get("USERS.KOV"), want(record(0)) + want(record(1)) + want(record(2)));
    EXPECT_EQ(d.get("USERS.OLD"), old);
    EXPECT_EQ(d.names(), "USERS.KOV USERS.OLD");
}

TEST(Kovhop, RecordCountAndAStaleUsersNew) {
    struct sizecase {
        size_t size;
        int n;
        std::string counts;
    };
    const sizecase cases[] = {
        {0, 0, field5(0)},
        {1000, 0, field5(0)},
        {1024, 1, counter({0})},
        {2 * 1024 + 500, 2, counter({0, 1})},
    };
    for (const sizecase& c : cases) {
        SCOPED_TRACE(c.size);
        std::string old;
        for (int i = 0; i < c.n; i++) old += record(i);
        old += std::string(c.size - old.size(), '\x5a');
        std::string neu;
        for (int i = 0; i < c.n; i++) neu += want(record(i));
        inst d;
        d.put("USERS.KOV", old);
        d.put("USERS.NEW", std::string(5 * 2048, 'j'));
        result r = d.run(kovhop);
        EXPECT_EQ(r.out, banner + opening + c.counts + converted(c.n) + replaced);
        EXPECT_EQ(d.get("USERS.KOV"), neu);
        EXPECT_EQ(d.get("USERS.OLD"), old);
    }
}

TEST(Kovhop, AllZeroRecord) {
    inst d;
    d.put("USERS.KOV", std::string(1024, '\0'));
    d.run(kovhop);
    std::string w(2048, '\0');
    w[925] = '?';
    EXPECT_EQ(d.get("USERS.KOV"), w);
}

}  // namespace
