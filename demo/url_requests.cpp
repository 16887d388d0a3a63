// getURL and showStatus as the Java side of one plug-in.
#include "url_requests.h"

#include <stdio.h>

#include <mutex>

#include "java_trace.h"
#include "output.h"

// Registration ties two Java methods to handlers here: status text is printed straight away, while
// URL requests collect in one locked queue until takeUrlRequests empties it.
static std::mutex QueueLock;
static std::vector<UrlRequest> Queue;

static int32_t getURL(JavaHandle *, const std::vector<int32_t> &args)
{
    // The signature's two strings and two ints fill args[0] to args[3]; a shorter list is dropped
    // unqueued.
    if (args.size() < 4)
        return 0;
    UrlRequest request;
    request.url = textOfString(args[0]);
    // A zero reference means no target, which the text alone could not tell from an empty one.
    request.hasTarget = args[1] != 0;
    request.target = textOfString(args[1]);
    request.notifyData = args[2];
    request.notify = args[3] != 0;
    // Locked only after the strings are read, so the lock covers just the push.
    std::lock_guard<std::mutex> guard(QueueLock);
    Queue.push_back(request);
    return 0;
}

static int32_t showStatus(JavaHandle *, const std::vector<int32_t> &args)
{
    if (!args.empty())
        printLine("status: " + textOfString(args[0]));
    return 0;
}

void registerPluginMethods(JavaHandle *plugin)
{
    static const char getUrlSignature[] = "(Ljava/lang/String;Ljava/lang/String;II)V";
    static const char showStatusSignature[] = "(Ljava/lang/String;)V";
    javaRegisterMethod(plugin, "getURL", getUrlSignature,
                       tracedJavaMethod("TLPlugin", "getURL", getUrlSignature, "url target notifyData notify", getURL));
    javaRegisterMethod(plugin, "showStatus", showStatusSignature,
                       tracedJavaMethod("TLPlugin", "showStatus", showStatusSignature, "message", showStatus));
}

std::vector<UrlRequest> takeUrlRequests()
{
    std::lock_guard<std::mutex> guard(QueueLock);
    std::vector<UrlRequest> taken;
    // Swapping with an empty vector clears the queue under the lock, so no request is handed out
    // twice.
    taken.swap(Queue);
    return taken;
}
