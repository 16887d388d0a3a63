// The Java methods "getURL" and "showStatus" of the TLPlugin object. They run
// on the service thread, inside a plug-in call, while the host's thread waits
// for that call: a status line is printed at once, a URL request is queued
// and served by the host's thread once the plug-in call has returned.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "java_side.h"

struct UrlRequest {
    std::string url;
    bool hasTarget;
    std::string target;
    int32_t notifyData;
    bool notify; // the plug-in wants NPP_URLNotify at the end
};

void registerPluginMethods(JavaHandle *plugin);
// The requests queued since the last call, in order.
std::vector<UrlRequest> takeUrlRequests();
