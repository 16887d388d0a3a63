// The host's own table from file-name extensions to MIME types.
#pragma once
#include <string>

// The MIME type for the extension of path, or empty when the table has none.
std::string mimeTypeForFile(const std::string &path);
// The extension of the path's last part, without the dot; empty for none.
std::string fileExtension(const std::string &path);
