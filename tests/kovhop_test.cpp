// KOVHOP end to end.
#include <gtest/gtest.h>

#include "inst.h"
#include "records.h"
#include "texts.h"

namespace {

using namespace texts;
const std::string& banner = hopbanner;
const std::string& opening = hopopening;

// Record i: every byte distinct from its neighbours and from other records.
std::string record(int i) {
    std::string r(records::v180wb::size, '\0');
    // The pattern for record 0 begins 1, 8, 15 and for record 1 begins 14, 21, 28, so bytes moved
    // within a record or taken from another one change the result.
    for (size_t k = 0; k < r.size(); k++) r[k] = (char)((k * 7 + (size_t)i * 13 + 1) & 0xff);
    r[records::v182::mark] = (char)('A' + i);
    return r;
}

const auto want = records::hopped;

TEST(Kovhop, CarriesEveryRecordOver) {
    inst d;
    std::string old = record(0) + record(1) + record(2);
    d.put("USERS.KOV", old);
    result r = d.run(kovhop);
    EXPECT_EQ(r.out, banner + opening + counter({0, 1, 2}) + converted(3) + replaced);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Joined without separators, so this also pins the order of the records and the file's exact
    // length.
    EXPECT_EQ(d.get("USERS.KOV"), want(record(0)) + want(record(1)) + want(record(2)));
    EXPECT_EQ(d.get("USERS.OLD"), old);
    // The whole listing is compared, so a USERS.NEW left behind would fail here.
    EXPECT_EQ(d.names(), "UPGRADE.LOG USERS.KOV USERS.OLD");
}

}  // namespace
