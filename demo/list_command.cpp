// `list [DIR...]`: the plug-in table of the directories, one row per
// (MIME type, module), marking the module the library picks for a type that
// more than one module declares.
#include <map>
#include <string>

#include "commands.h"
#include "java_side.h"
#include "module_scan.h"
#include "output.h"

int runList(int argc, char **argv)
{
    std::vector<std::string> directories;
    for (int i = 0; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] == '-') {
            printError(std::string("unknown option ") + argv[i] + " for list (see --help)");
            return EXIT_USAGE;
        }
        directories.push_back(argv[i]);
    }
    if (directories.empty())
        directories = defaultPluginDirectories();
    for (const std::string &directory : directories)
        printLine("directory: " + directory);

    registerPlugins(directories);
    std::vector<PluginRow> rows = scanPluginRows(directories);
    if (rows.empty()) {
        printLine("no plug-ins found");
        return EXIT_DONE;
    }
    std::map<std::string, int> declarations;
    size_t typeWidth = 9;
    for (const PluginRow &row : rows) {
        ++declarations[row.mimeType];
        if (row.mimeType.size() > typeWidth)
            typeWidth = row.mimeType.size();
    }
    std::map<std::string, std::string> picked;
    for (const auto &entry : declarations) {
        bool found = false;
        std::string path = findPlugin(entry.first, &found);
        if (found)
            picked[entry.first] = path;
    }
    printLine("MIME type" + std::string(typeWidth - 9 + 2, ' ') + "module");
    for (const PluginRow &row : rows) {
        std::string line = row.mimeType + std::string(typeWidth - row.mimeType.size() + 2, ' ') + row.modulePath;
        if (declarations[row.mimeType] > 1 && picked.count(row.mimeType) && picked[row.mimeType] == row.modulePath)
            line += "  (picked)";
        printLine(line);
    }
    return EXIT_DONE;
}
