// A third old version is one row: KOVSIX, whose row the tests alone
// define, end to end.
#include <gtest/gtest.h>

#include "inst.h"
#include "records.h"
#include "texts.h"

namespace {
}  // namespace
