#include "velkaris.h"

Velkaris::Velkaris() {}

Velkaris::~Velkaris() {}
