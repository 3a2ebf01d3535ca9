// The operator's settings of this session (belkarn.conf beside the
// programs), read once at start-up and kept, so that every part of the
// shell acts on the same reading: the bounds, syslog, the confinement's
// run, read and udp lines, and the resource limits prepared from them for
// the interpreter's start.
#pragma once

#include "support/confine/ConfineSettings.h"
#include "support/confine/ResourceLimits.h"

// Reads the settings in programsDir and prepares the resource limits. Call
// once, before anything uses them.
void ReadOperatorSettings(const char* programsDir);

// The settings as read (empty, with no file present, before the reading).
const ConfineSettingsRecord& OperatorSettings();

// The limits for the interpreter and all it starts: the code that starts
// the interpreter applies them in the child with ApplyResourceLimits, just
// before execve.
const ResourceLimitsRecord& SessionResourceLimits();
