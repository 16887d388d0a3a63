// The type of the file to show: --type, the plug-ins' declared extensions
// (which every plug-in lists beside its MIME types), the host's table.
#include "type_choice.h"

#include "mime_table.h"
#include "plugin_catalog.h"

/* chooseMimeType */
bool chooseMimeType(const std::string &given, const std::string &file, const std::vector<std::string> &directories,
                    TypeChoice *choice)
{
    if (!given.empty()) {
        *choice = {given, "given with --type"};
        return true;
    }
    std::string extension = fileExtension(file);
    if (extension.empty())
        return false;
    PluginCatalog catalog;
    std::string mimeType, modulePath;
    if (readPluginCatalog(directories, &catalog) && findDeclaredType(catalog, extension, &mimeType, &modulePath)) {
        *choice = {mimeType, "the extension ." + extension + " is declared by " + modulePath};
        return true;
    }
    mimeType = mimeTypeForFile(file);
    if (mimeType.empty())
        return false;
    *choice = {mimeType, "the extension ." + extension + " is in the host's own table"};
    return true;
}
