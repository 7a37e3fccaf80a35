#include "velkaris.h"

Velkaris::Velkaris() { initParameters(); }

Velkaris::~Velkaris() {}
