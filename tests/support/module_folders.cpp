// Folders of test modules for the discovery tests.
#include "module_folders.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "discovery/plugin_registry.h"
#include "test_support.h"

// Prepares folders of plug-in modules and turns the registry's answers into plain strings that a
// test can compare. The path runs from folderWith to registerDirectories, and the outcome is read
// back through pluginListItems or findPlugin.
std::string folderWith(const ModuleCopies &copies)
{
    std::string folder = makeTempFolder("tljv-discovery");
    for (const auto &copy : copies) {
        std::string from = programFolder() + "\\" + copy.first + ".dll";
        std::string to = folder + "\\" + copy.second;
        // FALSE lets a copy overwrite, so of two pairs with the same target name the later one
        // stays. A failed copy is reported and the loop goes on.
        if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
            ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot copy " << from << " to " << to;
    }
    return folder;
}

std::vector<std::string> pluginListItems()
{
    std::vector<std::string> items;
    for (int32_t slot = 0; slot < pointerListCount(PluginList); slot++)
        items.push_back(static_cast<const char *>(pointerListGet(PluginList, slot)));
    return items;
}

std::string findPlugin(const char *mimeType)
{
    JavaHandle *found = nativeFindPlugin(nullptr, javaNewString(mimeType));
    return found ? javaStringText(found) : "(null)";
}

void registerDirectories(const std::vector<const char *> &directories)
{
    nativeRegisterPlugins(nullptr, javaNewStringArray(directories));
}
