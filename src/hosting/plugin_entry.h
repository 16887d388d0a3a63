// A plug-in's entry as a request may use it, and the guarded call of it.
#pragma once
#include "guard/plugin_calls.h"
#include "guard/plugin_modules.h"
#include "hosting/plugin_record.h"

// The entry as the caller may use it: null once the record's module is
// quarantined, so that the request ends as it does for an entry that the
// plug-in never offered.
template <typename Entry> Entry pluginEntry(const PluginRecord *record, Entry entry)
{
    return pluginModuleQuarantined(record->module) ? nullptr : entry;
}
