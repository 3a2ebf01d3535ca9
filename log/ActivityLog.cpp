#include "log/ActivityLog.h"

void WriteLogEntry(const Str&) {}
