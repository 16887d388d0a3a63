// The host's own reading of the plug-in directories for the table that
// `list` prints: the library answers only which module serves a type, so
// the rows come from the same walk the registry makes, in the same order.
#pragma once
#include <string>
#include <vector>

struct PluginRow {
    std::string mimeType;
    std::string modulePath;
};

// One row per (MIME type, module) in registration order: the directories in
// the order given, entries as the directory search returns them, types in
// the order of the module's "MIMEType" value.
std::vector<PluginRow> scanPluginRows(const std::vector<std::string> &directories);
