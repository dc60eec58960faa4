// An in-memory file system behind the platform layer's primitives, for the
// fuzz targets: no disk, every run starts from nothing.
#pragma once

#include <map>
#include <string>

namespace memfs {
extern std::map<std::string, std::string> files;
extern std::string console;  // everything printed
void reset();
}  // namespace memfs
