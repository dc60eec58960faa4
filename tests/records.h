// The user records as the tests build and read them: the offsets of the
// two old layouts and of version 1.82, written down here apart from the
// programs' own, so that a wrong offset there shows as a failure here.
#pragma once

#include <cstddef>
#include <string>

namespace records {

// Version 1.0x, 787 bytes.
namespace v10x {
constexpr size_t size = 787;
constexpr size_t shorttext = 0, shorttext_w = 15;
constexpr size_t longtext = 15, longtext_w = 40;
constexpr size_t linetext = 57, linetext_w = 70;
constexpr size_t label(int g) { return 127 + 165 * (size_t)g; }
constexpr size_t label_w = 15;
constexpr size_t line(int g, int k) { return label(g) + 15 + 50 * (size_t)k; }
constexpr size_t line_w = 50;
}  // namespace v10x

// Version 1.82, 2048 bytes.
namespace v182 {
constexpr size_t size = 2048;
constexpr size_t longtext = 0, longtext_w = 41;
constexpr size_t shorttext = 41, shorttext_w = 16;
constexpr size_t linetext = 72, linetext_w = 63;
constexpr size_t label(int g) { return 135 + 196 * (size_t)g; }
constexpr size_t label_w = 11;
constexpr size_t line(int g, int k) { return label(g) + 11 + 61 * (size_t)k; }
constexpr size_t line_w = 61;
constexpr size_t convdate = 917;  // year (2 bytes, little-endian), day, month
constexpr size_t mark = 925;
}  // namespace v182

// Version 1.80wb, 1024 bytes.
namespace v180wb {
constexpr size_t size = 1024;
}

// A block of zero bytes, and bytes placed in it.
std::string block(size_t size);
void place(std::string& rec, size_t off, const std::string& bytes);

// A 1.0x record with the given shorttext, longtext and linetext.
std::string user(const std::string& shorttext, const std::string& longtext, const std::string& linetext = "");
// A 1.0x record numbered i, with both required texts (usable) or without
// its longtext, and a few more texts.
std::string v10x_user(int i, bool usable);
// A 1.80wb record numbered i: its two texts where 1.82 reads them, and
// every other byte differing from its neighbours'.
std::string v180wb_user(int i);
// A 1.80wb record numbered i as an operator's file holds one: its longtext
// at 0 and its shorttext at 41, where 1.82 reads them, zero-padded.
std::string v180wb_texts(int i);
// Users as operators' files hold them: names plain, in the code page's
// letters or with ANSI colours, by turns, and profile fields full of
// words. A 1.0x record, and a 1.80wb one with its texts where 1.82 reads
// them (words: its profile fields filled too, where 1.82 reads them).
std::string v10x_real(int i);
std::string v180wb_real(int i, bool words);

// n records of the program's old layout (787 or 1024 bytes each).
std::string olds(size_t size, int n);
// n records as both converters write them: a shorttext-less 1.82 record
// with "useri" as its longtext and the mark.
std::string converted182(int n);
// What kovhop makes of one 1.80wb record.
std::string hopped(const std::string& old);

}  // namespace records
