/*
 * Keeps one process-wide copy of the settings and the limits derived from them; the accessors
 * return references into it.
 */
#include "support/system/OperatorSettings.h"

namespace {

struct OperatorSettingsStateRecord {
    ConfineSettingsRecord Settings;
    ResourceLimitsRecord Limits;
};

OperatorSettingsStateRecord OperatorSettingsState;

}  // namespace

void ReadOperatorSettings(const char* programsDir)
{
    ReadConfineSettings(programsDir, OperatorSettingsState.Settings);
    // Works from the settings just filled in, so it must follow the read.
    PrepareResourceLimits(OperatorSettingsState.Settings, OperatorSettingsState.Limits);
}

const ConfineSettingsRecord& OperatorSettings() { return OperatorSettingsState.Settings; }

const ResourceLimitsRecord& SessionResourceLimits() { return OperatorSettingsState.Limits; }
