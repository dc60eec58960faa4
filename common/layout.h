// Where the fields of each user record lie: the one place that knows the
// offsets (what else differs between the old versions is in their rows,
// versions.h). Multi-byte numbers are little-endian and are written byte by
// byte; texts end at their first zero byte or at the end of their field.
#pragma once

namespace kov {

// A field of a record: where it starts and how many bytes it takes.
struct field {
    int at, width;
};

// Record numbers are 16-bit signed in the format: a user file holds at
// most this many records.
constexpr int umax = 32767;

// Version 1.82, as both converters write it.
namespace v182 {
constexpr int size = 2048;
constexpr field longtext{0, 41}, shorttext{41, 16}, linetext{72, 63};
constexpr int ngroups = 4, nlines = 3;
// Group g at 135 + 196 g: its label, then its three lines.
constexpr field label(int g) { return {135 + 196 * g, 11}; }
constexpr field line(int g, int k) { return {135 + 196 * g + 11 + 61 * k, 61}; }
constexpr int convdate = 917;  // year (2 bytes), day, month
constexpr int mark = 925;
// The first half of the record, which every field but the reserve of the
// format lies in.
constexpr int half = 1024;
}  // namespace v182

// Version 1.0x, which KOVLIFT reads.
namespace v10x {
constexpr int size = 787;
constexpr field shorttext{0, 15}, longtext{15, 40}, linetext{57, 70};
// Group g at 127 + 165 g: its label, then its three lines.
constexpr field label(int g) { return {127 + 165 * g, 15}; }
constexpr field line(int g, int k) { return {127 + 165 * g + 15 + 50 * k, 50}; }
}  // namespace v10x

// Version 1.80wb, which KOVHOP carries over byte for byte, each byte to
// its own offset of the version 1.82 record.
namespace v180wb {
constexpr int size = 1024;
}  // namespace v180wb

}  // namespace kov
