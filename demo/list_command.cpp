// `list [--json] [DIR...]`: the plug-in modules of the directories as the
// library registers them, each with its names, version and declared types,
// marking the module the library picks for a type that more than one
// module declares, and the lists beside the types that do not match them;
// directories that cannot be read and candidates the scan skips are named
// on the error stream.
#include <map>
#include <set>
#include <string>

#include "commands.h"
#include "java_side.h"
#include "json_text.h"
#include "output.h"
#include "plugin_catalog.h"

namespace {

std::string orNone(const std::string &text) { return text.empty() ? "(none)" : text; }

std::string joined(const std::vector<std::string> &items, const std::string &separator)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// True where nativeFindPlugin answers this module for the type.
bool isPicked(const std::map<std::string, std::string> &picked, const DeclaredType &type, const PluginModule &module)
{
    auto choice = picked.find(type.mimeType);
    return choice != picked.end() && choice->second == module.path;
}

// One line on a list beside "MIMEType" that does not match the types one to
// one: what the listing leaves out or leaves empty because of it.
std::string mismatchText(const PluginModule &module, const ListMismatch &mismatch)
{
    std::string text = mismatch.list + " has " + std::to_string(mismatch.groups) + " groups for " +
                       std::to_string(module.types.size()) + " types; ";
    if (!mismatch.leftOver.empty())
        return text + "left over: " + joined(mismatch.leftOver, "|");
    std::vector<std::string> without;
    for (size_t i = mismatch.groups; i < module.types.size(); ++i)
        without.push_back(module.types[i].mimeType);
    return text + "none for " + joined(without, ", ");
}

void printPlain(const std::vector<std::string> &directories, const PluginCatalog &catalog,
                const std::map<std::string, std::set<std::string>> &declarers,
                const std::map<std::string, std::string> &picked)
{
    for (const std::string &directory : directories)
        printLine("directory: " + directory);
    if (catalog.modules.empty())
        printLine("no plug-ins found");
    for (const PluginModule &module : catalog.modules) {
        printLine("module: " + module.path);
        printLine("  product: " + orNone(module.productName));
        printLine("  description: " + orNone(module.description));
        printLine("  version: " + orNone(module.version));
        for (const DeclaredType &type : module.types) {
            std::string line = "  type: " + type.mimeType + "  extensions: " +
                               orNone(joined(type.extensions, ",")) + "  open: " + orNone(type.openName);
            // Only where the answer could have been another module.
            size_t modules = declarers.at(type.mimeType).size();
            if (modules > 1)
                line += std::string("  (") + (isPicked(picked, type, module) ? "picked" : "not picked") + ": " +
                        std::to_string(modules) + " modules declare it)";
            printLine(line);
        }
        for (const ListMismatch &mismatch : module.mismatches)
            printLine("  mismatch: " + mismatchText(module, mismatch));
    }
}

void printJson(const std::vector<std::string> &directories, const PluginCatalog &catalog,
               const std::map<std::string, std::string> &picked)
{
    std::vector<std::string> quoted;
    for (const std::string &directory : directories)
        quoted.push_back(jsonString(directory));
    std::string document = "{\"directories\": [" + joined(quoted, ", ") + "],\n \"modules\": [";
    std::vector<std::string> modules;
    for (const PluginModule &module : catalog.modules) {
        std::vector<std::string> types;
        for (const DeclaredType &type : module.types) {
            std::vector<std::string> extensions;
            for (const std::string &extension : type.extensions)
                extensions.push_back(jsonString(extension));
            types.push_back("{\"mimeType\": " + jsonString(type.mimeType) + ", \"extensions\": [" +
                            joined(extensions, ", ") + "], \"openName\": " + jsonString(type.openName) +
                            ", \"picked\": " + (isPicked(picked, type, module) ? "true" : "false") + "}");
        }
        std::vector<std::string> mismatches;
        for (const ListMismatch &mismatch : module.mismatches)
            mismatches.push_back(jsonString(mismatchText(module, mismatch)));
        modules.push_back("\n  {\"path\": " + jsonString(module.path) + ", \"productName\": " +
                          jsonString(module.productName) + ", \"description\": " + jsonString(module.description) +
                          ", \"version\": " + jsonString(module.version) + ",\n   \"types\": [" +
                          joined(types, ",\n             ") + "],\n   \"mismatches\": [" +
                          joined(mismatches, ", ") + "]}");
    }
    document += joined(modules, ",") + "],\n \"skipped\": [";
    std::vector<std::string> skipped;
    for (const SkippedModule &module : catalog.skipped)
        skipped.push_back("\n  {\"path\": " + jsonString(module.path) + ", \"reason\": " + jsonString(module.reason) +
                          "}");
    printLine(document + joined(skipped, ",") + "]}");
}

} // namespace

int runList(int argc, char **argv)
{
    std::vector<std::string> directories;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--json")
            json = true;
        else if (argument.compare(0, 2, "--") == 0) {
            printError("unknown option " + argument + " for list (see --help)");
            return EXIT_USAGE;
        } else
            directories.push_back(argument);
    }
    if (directories.empty())
        directories = defaultPluginDirectories();

    PluginCatalog catalog;
    if (!readPluginCatalog(directories, &catalog)) {
        printError("out of memory while reading the plug-in directories");
        return EXIT_STEP_FAILED;
    }
    for (const UnreadDirectory &directory : catalog.unread)
        printError("cannot read the folder " + directory.path + ": " + directory.reason);
    for (const SkippedModule &module : catalog.skipped)
        printError("skipped " + module.path + ": " + module.reason);

    // The library itself answers which module serves each type.
    registerPlugins(directories);
    // The modules declaring each type, compared as nativeFindPlugin compares.
    std::map<std::string, std::set<std::string>> declarers;
    for (const PluginModule &module : catalog.modules)
        for (const DeclaredType &type : module.types)
            declarers[type.mimeType].insert(module.path);
    std::map<std::string, std::string> picked;
    for (const auto &entry : declarers) {
        bool found = false;
        std::string path = findPlugin(entry.first, &found);
        if (found)
            picked[entry.first] = path;
    }
    if (json)
        printJson(directories, catalog, picked);
    else
        printPlain(directories, catalog, declarers, picked);
    return catalog.unread.empty() ? EXIT_DONE : EXIT_STEP_FAILED;
}
