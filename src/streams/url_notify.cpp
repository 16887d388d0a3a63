// The end-of-request notice for a URL that the plug-in asked for with
// notification; it belongs to no stream.
#include <stdlib.h>

#include "binding/conversions.h"
#include "hosting/plugin_entry.h"
#include "service/request_handlers.h"
#include "service/requests.h"
#include "streams/streams.h"

/* TLStream.nativeNotify */
int32_t nativeNotify(JavaHandle *self, JavaHandle *plugin, int32_t reason, JavaHandle *url, int32_t notifyData)
{
    (void)self;
    PluginRecord *pluginRecord = pluginRecordOf(plugin);
    if (!pluginRecord)
        return 0;
    char *urlCopy = nativeStringFromJava(url);
    if (!urlCopy)
        return 0;
    UrlNotifyRequest request = {pluginRecord, urlCopy, reason & 0xFFFF,
                                reinterpret_cast<void *>(static_cast<intptr_t>(notifyData)), REQ_NOT_HANDLED};
    sendRequest(REQ_URL_NOTIFY, &request);
    free(urlCopy);
    return request.status == REQ_OK;
}

/* handleUrlNotify */
void handleUrlNotify(UrlNotifyRequest *request)
{
    if (!request || !request->plugin || !request->plugin->pluginFuncs)
        return;
    PluginRecord *plugin = request->plugin;
    auto urlnotify = pluginEntry(plugin, plugin->pluginFuncs->urlnotify);
    if (!urlnotify) {
        request->status = REQ_FAILED;
        return;
    }
    NPReason reason = static_cast<NPReason>(request->reason & 0xFFFF);
    bool called =
        callPlugin(plugin->module, [&] { urlnotify(plugin->instance, request->url, reason, request->notifyData); });
    request->status = called ? REQ_OK : REQ_FAILED;
}
