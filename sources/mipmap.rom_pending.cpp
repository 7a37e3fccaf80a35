// Placeholder so the library links until the built-in recipes land in mipmap.helper.cpp:
// DELETE THIS FILE in the change that adds MipMap::createFromROM there.
#include "mipmap.h"

void MipMap::createFromROM(eROMTable) {}
