#include "shell/Shell.h"

int BelkarnMain(int, char**) { return 0; }
