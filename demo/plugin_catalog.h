// What the installed plug-ins declare, read with the library's own discovery
// code: the (module, MIME type) pairs exactly as the registry records them,
// and beside each module the strings of its version resource that a person
// needs to tell plug-ins apart and that map file extensions to types.
#pragma once
#include <string>
#include <vector>

struct DeclaredType {
    std::string mimeType;
    std::vector<std::string> extensions; // as declared, without a leading "."
    std::string openName;                // the open-dialog text
};

// A list beside "MIMEType" ("FileExtents", "FileOpenName") whose count of
// "|"-separated groups is not the count of types, so that groups go to no
// type or types get none.
struct ListMismatch {
    std::string list;
    size_t groups;
    std::vector<std::string> leftOver; // the groups beyond the last type
};

struct PluginModule {
    std::string path;
    std::string productName;
    std::string description;
    std::string version;
    std::vector<DeclaredType> types; // in the order of the module's "MIMEType"
    std::vector<ListMismatch> mismatches;
};

// A candidate module (np*.dll) that registers nothing, and why.
struct SkippedModule {
    std::string path;
    std::string reason;
};

// A directory whose entries the scan could not read, and why.
struct UnreadDirectory {
    std::string path;
    std::string reason;
};

struct PluginCatalog {
    std::vector<PluginModule> modules; // in registration order
    std::vector<SkippedModule> skipped;
    std::vector<UnreadDirectory> unread;
};

// Scans the directories in order, as nativeRegisterPlugins does; false when
// memory for the scan runs out.
bool readPluginCatalog(const std::vector<std::string> &directories, PluginCatalog *catalog);

// The first type declaring the extension (compared without regard to case)
// in the first module that declares it, with that module; false when none does.
bool findDeclaredType(const PluginCatalog &catalog, const std::string &extension, std::string *mimeType,
                      std::string *modulePath);
