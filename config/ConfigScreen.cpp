#include "config/ConfigScreen.h"

#include <cstdlib>

void RunConfigScreen() { std::exit(0); }
