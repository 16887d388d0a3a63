// Damaged copies of a built test module, made at run time: version resources
// cut short, garbled or zeroed, as broken downloads and disks leave them, and
// resource directories that make the platform's version functions fault.
// Registration skips every one of them, and so does any tool that shows the
// plug-ins through the library's scan.
#pragma once
#include <string>
#include <vector>

struct DamagedModule {
    const char *what;
    std::string bytes;
};

// Copies of module (a built module's bytes, with one version resource holding
// a "MIMEType" string) whose version resource is cut short, garbled or
// zeroed; the garbage is the same in every run. Empty when module has no
// such resource.
std::vector<DamagedModule> damagedVersionResources(const std::string &module);

// Copies of module whose resource directory leads the platform's version
// functions out of the file: each ends the process inside
// GetFileVersionInfoSizeA or GetFileVersionInfoA when they run unguarded under
// Wine. Empty when module's resource directory cannot be found.
std::vector<DamagedModule> faultingResourceDirectories(const std::string &module);
