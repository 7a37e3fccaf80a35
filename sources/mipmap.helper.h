#pragma once
// Where the built-in tables find their wave data files: the bundle's resource folder.
#include <string>

class MipMap;

namespace resources {

// "<folder of the module that holds this code>/../Resources/" (found with dladdr), or "" when
// the module's path cannot be found.
std::string moduleResourceFolder();

// Copies folder, with a '/' appended when it lacks one, into the table's resource folder. A
// folder that does not fit the 1024-byte field is not cut short: the field is left empty, every
// wave data file then counts as missing, and the result is false. Tests point tables at a
// temporary folder with it.
bool setResourceFolder(MipMap& table, const std::string& folder);

// Reads the wave data files of folder into memory once per process (main thread, at
// construction). Later table builds from these files then read no disk. Files not present stay on
// disk and are read as before.
void preloadWaveData(const std::string& folder);

}  // namespace resources
