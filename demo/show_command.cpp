// `show FILE`: the road of one embedded plug-in, from the service thread and
// the lookup of FILE's type to the plug-in's destruction.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "clicks.h"
#include "commands.h"
#include "host_window.h"
#include "hosting/npapi.h"
#include "java_side.h"
#include "load_failure.h"
#include "mime_table.h"
#include "output.h"
#include "plugin_faults.h"
#include "screen_shot.h"
#include "service_calls.h"
#include "sound_files.h"
#include "step_watch.h"
#include "stream_feed.h"
#include "trace.h"
#include "type_choice.h"
#include "url_requests.h"
#include "wic_pictures.h"

namespace {

struct ShowOptions {
    std::string file;
    std::string mimeType;
    int width = 400;
    int height = 300;
    std::vector<std::string> directories;
    std::vector<std::string> argNames;
    std::vector<std::string> argValues;
    std::string shot;
    long waitMs = 500;
    Delivery delivery = {0, 0};
    long frames = 0; // 0: one picture, when --shot is given
    long everyMs = 0; // 0: not given
    std::vector<Click> clicks;
    std::string trace;
    long limitSeconds = 30; // 0: no limit
    std::string sound;
};

// A plug-in's requests may lead to further requests; a plug-in that keeps
// asking is served this many rounds.
const int RequestRounds = 16;

// Frames are this far apart unless --every says otherwise.
const long DefaultEveryMs = 200;

// A click's messages are posted: the plug-in's thread handles them after
// the post returns, so the run lasts this much beyond the last click for
// its answer to be seen.
const DWORD ClickSettleMs = 100;

bool parseNumber(const char *text, long low, long high, long *value)
{
    char *end = nullptr;
    long number = strtol(text, &end, 10);
    if (end == text || *end || number < low || number > high)
        return false;
    *value = number;
    return true;
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

bool parseSize(const char *text, int *width, int *height)
{
    const char *x = strpbrk(text, "xX");
    if (!x)
        return false;
    std::string first(text, x - text);
    long w, h;
    if (!parseNumber(first.c_str(), 1, 4096, &w) || !parseNumber(x + 1, 1, 4096, &h))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// False, after printing why, when --frames, --every and --shot do not fit
// together or the picture's folder does not exist; gives --frames its
// default spacing.
bool checkPictureOptions(ShowOptions *options)
{
    if (options->frames && options->shot.empty()) {
        printError("--frames needs --shot OUT.png to name the pictures");
        return false;
    }
    if (options->everyMs && !options->frames) {
        printError("--every needs --frames");
        return false;
    }
    if (options->frames && !options->everyMs)
        options->everyMs = DefaultEveryMs;
    if (options->shot.empty())
        return true;
    if (shotKindOf(options->shot) == ShotUnknown) {
        printError("--shot wants OUT.png, OUT.bmp or OUT.gif, got " + options->shot);
        return false;
    }
    size_t separator = options->shot.find_last_of("\\/");
    std::string folder = separator == std::string::npos ? "." : options->shot.substr(0, separator + 1);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        printError("--shot names a folder that does not exist: " + folder);
        return false;
    }
    return true;
}

// False, after printing why, for a window that the screen cannot show
// whole: its picture would miss what lies beyond the screen's edge.
bool checkSize(const ShowOptions &options)
{
    int largestWidth, largestHeight;
    largestClientSize(&largestWidth, &largestHeight);
    if (options.width <= largestWidth && options.height <= largestHeight)
        return true;
    printError("--size " + sizeText(options.width, options.height) + " does not fit on the screen; the largest is " +
               sizeText(largestWidth, largestHeight));
    return false;
}

// False, after printing why, for a click outside the plug-in's window, which
// has exactly the size asked for, and for one later than the last picture,
// which no picture would show (and whose line would follow the picture's).
bool checkClicks(const ShowOptions &options)
{
    long lastPicture = options.waitMs + (options.frames > 1 ? (options.frames - 1) * options.everyMs : 0);
    for (const Click &click : options.clicks) {
        std::string point = std::to_string(click.x) + "," + std::to_string(click.y);
        if (click.x >= options.width || click.y >= options.height) {
            printError("--click " + point + " lies outside the window of " + sizeText(options.width, options.height));
            return false;
        }
        if (!options.shot.empty() && click.atMs > lastPicture) {
            printError("--click " + point + "@" + std::to_string(click.atMs) + " comes after the " +
                       (options.frames > 1 ? "last picture" : "picture") + ", taken " + std::to_string(lastPicture) +
                       " ms after the delivery: no picture would show it (a longer --wait would)");
            return false;
        }
    }
    return true;
}

// Every option of show; each takes a value.
enum ShowOption {
    OPTION_TYPE,
    OPTION_DIR,
    OPTION_SHOT,
    OPTION_SIZE,
    OPTION_WAIT,
    OPTION_CHUNK,
    OPTION_DELAY,
    OPTION_FRAMES,
    OPTION_EVERY,
    OPTION_CLICK,
    OPTION_ARG,
    OPTION_TRACE,
    OPTION_LIMIT,
    OPTION_SOUND,
    OPTION_COUNT,
};
const char *const ShowOptionNames[OPTION_COUNT] = {"--type",  "--dir",   "--shot",  "--size",  "--wait",
                                                   "--chunk", "--delay", "--frames", "--every", "--click",
                                                   "--arg",   "--trace", "--limit", "--sound"};

// The option a word names, or OPTION_COUNT for none.
ShowOption showOptionOf(const std::string &word)
{
    for (int option = 0; option < OPTION_COUNT; option++)
        if (word == ShowOptionNames[option])
            return static_cast<ShowOption>(option);
    return OPTION_COUNT;
}

// Takes one option's value into options; false, after printing why, for a
// value it cannot use.
bool takeShowOption(ShowOption option, const char *value, ShowOptions *options)
{
    long number;
    switch (option) {
    case OPTION_TYPE:
        options->mimeType = value;
        return true;
    case OPTION_DIR:
        options->directories.push_back(value);
        return true;
    case OPTION_SHOT:
        options->shot = value;
        return true;
    case OPTION_SIZE:
        if (!parseSize(value, &options->width, &options->height)) {
            printError(std::string("--size wants WxH with both from 1 to 4096, got ") + value);
            return false;
        }
        return true;
    case OPTION_WAIT:
        if (!parseNumber(value, 0, 600000, &number)) {
            printError(std::string("--wait wants milliseconds from 0 to 600000, got ") + value);
            return false;
        }
        options->waitMs = number;
        return true;
    case OPTION_CHUNK:
        if (!parseNumber(value, 1, 1L << 30, &number)) {
            printError(std::string("--chunk wants a byte count from 1 to 1073741824, got ") + value);
            return false;
        }
        options->delivery.chunk = static_cast<uint32_t>(number);
        return true;
    case OPTION_DELAY:
        if (!parseNumber(value, 0, 600000, &number)) {
            printError(std::string("--delay wants milliseconds from 0 to 600000, got ") + value);
            return false;
        }
        options->delivery.delayMs = static_cast<DWORD>(number);
        return true;
    case OPTION_FRAMES:
        if (!parseNumber(value, 1, 1000, &options->frames)) {
            printError(std::string("--frames wants a count from 1 to 1000, got ") + value);
            return false;
        }
        return true;
    case OPTION_EVERY:
        if (!parseNumber(value, 1, 600000, &options->everyMs)) {
            printError(std::string("--every wants milliseconds from 1 to 600000, got ") + value);
            return false;
        }
        return true;
    case OPTION_CLICK: {
        Click click;
        if (!parseClick(value, &click)) {
            printError(std::string("--click wants X,Y or X,Y@MS, got ") + value);
            return false;
        }
        options->clicks.push_back(click);
        return true;
    }
    case OPTION_ARG: {
        const char *equals = strchr(value, '=');
        if (!equals || equals == value) {
            printError(std::string("--arg wants NAME=VALUE, got ") + value);
            return false;
        }
        options->argNames.push_back(std::string(value, equals - value));
        options->argValues.push_back(equals + 1);
        return true;
    }
    case OPTION_TRACE:
        if (!traceTargetWritable(value)) {
            printError(std::string("cannot write the trace to ") + value);
            return false;
        }
        options->trace = value;
        return true;
    case OPTION_LIMIT:
        if (!parseNumber(value, 0, 86400, &options->limitSeconds)) {
            printError(std::string("--limit wants seconds from 0 to 86400, got ") + value);
            return false;
        }
        return true;
    case OPTION_SOUND:
        options->sound = value;
        return checkSoundTarget(value);
    case OPTION_COUNT:
        break;
    }
    return false;
}

// False, after printing why, for a command line that cannot be used.
bool parseShowOptions(int argc, char **argv, ShowOptions *options)
{
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (word.compare(0, 2, "--") != 0) {
            if (!options->file.empty()) {
                printError("show takes one FILE, got " + options->file + " and " + word);
                return false;
            }
            options->file = word;
            continue;
        }
        // An unknown option is named as such wherever it stands, also as
        // the last word, where a known one would lack its value.
        ShowOption option = showOptionOf(word);
        if (option == OPTION_COUNT) {
            printError("unknown option " + word + " for show (see --help)");
            return false;
        }
        if (i + 1 >= argc) {
            printError(word + " needs a value (see --help)");
            return false;
        }
        if (!takeShowOption(option, argv[++i], options))
            return false;
    }
    if (options->file.empty()) {
        printError("show needs a FILE (see --help)");
        return false;
    }
    return checkPictureOptions(options) && checkSize(*options) && checkClicks(*options);
}

// The folder that relative URLs of the plug-in are taken from.
std::string folderOf(const std::string &fullPath) { return fullPath.substr(0, fullPath.find_last_of('\\')); }

bool hasScheme(const std::string &url)
{
    size_t colon = url.find(':');
    // A single letter before the colon is a drive, not a scheme.
    return colon != std::string::npos && colon > 1 && url.find_first_of("/\\") > colon;
}

void notifyPlugin(JavaHandle *plugin, const UrlRequest &request, NPReason reason)
{
    if (!request.notify)
        return;
    JavaHandle *stream = javaNewObject(TLStreamWords);
    callStub(Java_talv_plugin_TLStream_nativeNotify_stub,
             {word(stream), word(plugin), reason, word(javaString(request.url)), request.notifyData});
}

// Serves one getURL: a file beside FILE becomes a stream carrying the notify
// value; what cannot be served is reported to the plug-in as a network error,
// as a browser reports a failed download.
void serveRequest(JavaHandle *plugin, const std::string &baseFolder, const Delivery &delivery,
                  const UrlRequest &request)
{
    std::string notice = request.notify ? " (notify " + std::to_string(request.notifyData) + ")" : "";
    if (request.hasTarget) {
        printLine("getURL: " + request.url + " for the window \"" + request.target + "\", not opened" + notice);
        notifyPlugin(plugin, request, NPRES_USER_BREAK);
        return;
    }
    printLine("getURL: " + request.url + notice);
    std::string relative = request.url;
    for (char &c : relative)
        if (c == '/')
            c = '\\';
    LocalFile file;
    if (request.url.empty() || hasScheme(request.url) || relative[0] == '\\' ||
        !readLocalFile(baseFolder + "\\" + relative, &file)) {
        printLine("getURL: " + request.url + " is no file beside the shown one");
        notifyPlugin(plugin, request, NPRES_NETWORK_ERR);
        return;
    }
    std::string mimeType = mimeTypeForFile(relative);
    if (mimeType.empty())
        mimeType = "application/octet-stream";
    std::string error;
    bool fed = feedStream(plugin, request.url, mimeType, file, request.notifyData, delivery, &error);
    if (!fed)
        printLine("getURL: " + error);
    notifyPlugin(plugin, request, fed ? NPRES_DONE : NPRES_NETWORK_ERR);
}

void serveRequests(JavaHandle *plugin, const std::string &baseFolder, const Delivery &delivery)
{
    for (int round = 0; round < RequestRounds; ++round) {
        std::vector<UrlRequest> requests = takeUrlRequests();
        if (requests.empty())
            return;
        for (const UrlRequest &request : requests)
            serveRequest(plugin, baseFolder, delivery, request);
    }
}

std::string fullPathOf(const std::string &path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full) : path;
}

// OUT.png -> OUT-001.png for the first of several frames; the options
// made sure that the name ends in an extension.
std::string framePath(const std::string &shot, int number)
{
    char suffix[16];
    snprintf(suffix, sizeof suffix, "-%03d", number);
    size_t dot = shot.find_last_of('.');
    return shot.substr(0, dot) + suffix + shot.substr(dot);
}

// The pictures of one run as they are taken: one file, numbered files, or
// the frames of one animated GIF, which stays open until the last.
struct Pictures {
    size_t wanted;
    size_t taken;
    std::vector<std::string> saved; // full paths of the files written
    GifFile *animation;
};

bool animates(const ShowOptions &options) { return options.frames && shotKindOf(options.shot) == ShotGif; }

// The next picture; false after printing why it could not be saved.
bool takePicture(const ShowOptions &options, HWND window, Pictures *pictures)
{
    bool numbered = options.frames && !animates(options);
    std::string path = numbered ? framePath(options.shot, static_cast<int>(pictures->taken) + 1) : options.shot;
    ScreenShot shot;
    bool saved = captureClientArea(window, &shot);
    if (animates(options)) {
        if (saved && !pictures->animation)
            pictures->animation = openGifFile(path, options.everyMs);
        saved = saved && pictures->animation && addGifFrame(pictures->animation, shot);
    } else {
        saved = saved && saveShot(path, shot);
        if (saved)
            pictures->saved.push_back(fullPathOf(path));
    }
    if (!saved) {
        printError("cannot save the picture as " + path);
        return false;
    }
    ++pictures->taken;
    return true;
}

// Completes the animation, if any, and prints where the pictures went;
// false after printing why the animation could not be completed.
bool finishPictures(const ShowOptions &options, Pictures *pictures)
{
    if (animates(options)) {
        GifFile *animation = pictures->animation;
        pictures->animation = nullptr;
        if (!closeGifFile(animation, true)) {
            printError("cannot save the picture as " + options.shot);
            return false;
        }
        printLine("animation: " + fullPathOf(options.shot) + ", " + std::to_string(pictures->taken) + " frames " +
                  std::to_string(options.everyMs) + " ms apart, repeated without end");
    } else if (options.frames) {
        std::string list;
        for (const std::string &path : pictures->saved)
            list += (list.empty() ? "" : ", ") + path;
        printLine("pictures: " + list);
    } else if (!pictures->saved.empty()) {
        printLine("picture: " + pictures->saved[0]);
    }
    return true;
}

// The click through the platform's input, on the screen and in the trace;
// false after printing why it could not be made.
bool clickOnPlugin(HWND hostWindow, const Click &click, DWORD now)
{
    std::string point = std::to_string(click.x) + "," + std::to_string(click.y);
    POINT screen;
    if (!sendClick(hostWindow, click, &screen)) {
        printError("cannot click at " + point + ": the plug-in has no window or the input was refused");
        return false;
    }
    traceLine("click at " + point + " of the plug-in's window (" + std::to_string(screen.x) + "," +
              std::to_string(screen.y) + " on the screen), " + std::to_string(now) + " ms after the delivery");
    printLine("click: " + point);
    return true;
}

// After the delivery: the clicks at their times, the picture at --wait (or
// the frames from there on, --every apart), the plug-in's requests served
// all along; false after printing the error of a step that failed.
bool showAndCapture(JavaHandle *plugin, const std::string &baseFolder, const ShowOptions &options, HostWindow *host)
{
    std::vector<Click> clicks = options.clicks;
    std::stable_sort(clicks.begin(), clicks.end(), [](const Click &a, const Click &b) { return a.atMs < b.atMs; });
    Pictures pictures = {options.shot.empty() ? 0 : options.frames ? static_cast<size_t>(options.frames) : 1, 0, {},
                         nullptr};
    DWORD end = static_cast<DWORD>(options.waitMs);
    if (pictures.wanted)
        end = static_cast<DWORD>(options.waitMs + (pictures.wanted - 1) * options.everyMs);
    if (!clicks.empty())
        end = std::max(end, static_cast<DWORD>(clicks.back().atMs) + ClickSettleMs);
    size_t clicked = 0;
    bool failed = false;
    DWORD start = GetTickCount();
    while (!failed) {
        serveRequests(plugin, baseFolder, options.delivery);
        DWORD now = GetTickCount() - start;
        for (; !failed && clicked < clicks.size() && static_cast<DWORD>(clicks[clicked].atMs) <= now; ++clicked)
            failed = !clickOnPlugin(host->window, clicks[clicked], now);
        DWORD due = static_cast<DWORD>(options.waitMs + pictures.taken * options.everyMs);
        if (!failed && pictures.taken < pictures.wanted && now >= due) {
            failed = !takePicture(options, host->window, &pictures);
            continue;
        }
        if (failed || (clicked == clicks.size() && pictures.taken == pictures.wanted && now >= end))
            break;
        DWORD next = end;
        if (clicked < clicks.size())
            next = std::min(next, static_cast<DWORD>(clicks[clicked].atMs));
        if (pictures.taken < pictures.wanted)
            next = std::min(next, due);
        DWORD slice = next > now ? next - now : 0;
        pumpMessages(slice < 50 ? slice : 50);
    }
    if (failed) {
        if (pictures.animation)
            closeGifFile(pictures.animation, false); // the error is printed already
        return false;
    }
    return finishPictures(options, &pictures);
}

JavaHandle *newPluginObject(const ShowOptions &options, const std::string &mimeType)
{
    JavaHandle *plugin = javaNewObject(TLPluginWords);
    std::vector<std::string> names = {"src", "type", "width", "height"};
    std::vector<std::string> values = {options.file, mimeType, std::to_string(options.width),
                                       std::to_string(options.height)};
    names.insert(names.end(), options.argNames.begin(), options.argNames.end());
    values.insert(values.end(), options.argValues.begin(), options.argValues.end());
    setJavaField(plugin, TLPlugin_mimeType, word(javaString(mimeType)));
    setJavaField(plugin, TLPlugin_width, options.width);
    setJavaField(plugin, TLPlugin_height, options.height);
    setJavaField(plugin, TLPlugin_argCount, static_cast<int32_t>(names.size()));
    setJavaField(plugin, TLPlugin_argNames, word(javaStringArray(names)));
    setJavaField(plugin, TLPlugin_argValues, word(javaStringArray(values)));
    registerPluginMethods(plugin);
    return plugin;
}

std::string fileNameOf(const std::string &path) { return path.substr(path.find_last_of("\\/") + 1); }

// Set once a step's failure was told as the plug-in's crash.
bool CrashReported;

// Prints why a step failed: the plug-in's crash when the library contained
// a fault of it (the crash is why), else the step's own message.
bool stepFailed(const std::string &modulePath, const std::string &message, const std::string &loadEntry = "")
{
    if (containedFaultSeen()) {
        printError(containedFaultLine(fileNameOf(modulePath), loadEntry));
        CrashReported = true;
    } else {
        printError(message);
    }
    return false;
}

// The steps from loading the module to the picture; false after printing
// the error of the step that failed. The caller disposes of the plug-in.
bool hostPlugin(JavaHandle *plugin, const ShowOptions &options, const std::string &modulePath,
                const std::string &mimeType, const LocalFile &file, HostWindow *host)
{
    std::string baseFolder = folderOf(file.fullPath);
    std::string loadPath = modulePathToLoad(modulePath);
    if (!callStub(Java_talv_plugin_TLPlugin_nativeInitPlugin_stub, {word(plugin), word(javaString(loadPath)), 0})) {
        if (containedFaultSeen())
            return stepFailed(modulePath, "", faultedLoadEntry(modulePath));
        printError("the plug-in " + modulePath + " failed to load: " + loadFailureReason(modulePath));
        return false;
    }
    if (!callStub(Java_talv_plugin_TLPlugin_nativeStartPlugin_stub, {word(plugin)}))
        return stepFailed(modulePath, "the plug-in " + modulePath + " failed to start for " + mimeType);
    if (!openHostWindow(host, "tljvdemo - " + options.file, options.width, options.height)) {
        printError("cannot open a window of " + sizeText(options.width, options.height));
        return false;
    }
    attachPeer(host, plugin);
    if (!callStub(Java_talv_plugin_TLPlugin_nativeSetWindow_stub, {word(plugin)}))
        return stepFailed(modulePath, "the plug-in did not take its window");
    // The window, its pictures and the clicks on it all have the size asked
    // for, or the run says so rather than show another.
    RECT area = {};
    HWND pluginWindow = pluginWindowOf(host->window);
    if (!pluginWindow || !GetClientRect(pluginWindow, &area) || area.right != options.width ||
        area.bottom != options.height)
        return stepFailed(modulePath, "the plug-in's window is " + sizeText(area.right, area.bottom) + ", not the " +
                                          sizeText(options.width, options.height) + " asked for");
    std::string error;
    if (!feedStream(plugin, options.file, mimeType, file, 0, options.delivery, &error))
        return stepFailed(modulePath, error);
    return showAndCapture(plugin, baseFolder, options, host);
}

} // namespace

int runShow(int argc, char **argv)
{
    ShowOptions options;
    if (!parseShowOptions(argc, argv, &options))
        return EXIT_USAGE;
    LocalFile file;
    if (!readLocalFile(options.file, &file)) {
        printError("cannot read " + options.file);
        return EXIT_STEP_FAILED;
    }
    std::vector<std::string> directories =
        options.directories.empty() ? defaultPluginDirectories() : options.directories;
    TypeChoice type;
    if (!chooseMimeType(options.mimeType, options.file, directories, &type)) {
        printError("no MIME type known for " + options.file + " (give --type)");
        return EXIT_STEP_FAILED;
    }
    printLine("type: " + type.mimeType + " (" + type.reason + ")");
    const std::string &mimeType = type.mimeType;
    // Before the library calls any plug-in code: a fault or a hang from then
    // on is told as the plug-in's. A library whose unwind cannot be watched
    // still hosts the plug-in; its contained faults then read as failed steps.
    watchPluginFaults();
    if (!startStepWatch(static_cast<DWORD>(options.limitSeconds), reportOverrun)) {
        printError("cannot start the watch over the plug-in's calls");
        return EXIT_STEP_FAILED;
    }
    if (!options.sound.empty() && !startSoundRecording()) {
        printError("cannot record sound: the platform sends no notice of modules loaded");
        return EXIT_STEP_FAILED;
    }
    if (!options.trace.empty() && !startTrace(options.trace)) {
        printError("cannot load the tracing proxy " + traceProxyPath());
        return EXIT_STEP_FAILED;
    }
    ServiceThread *service = startServiceThread();
    if (!service) {
        printError("cannot start the service thread");
        finishTrace();
        return EXIT_STEP_FAILED;
    }
    // The service thread has run no plug-in code yet; from here on its messages are watched.
    watchServiceThread(service->id);
    registerPlugins(directories);
    forgetContainedFaults();
    bool found = false;
    std::string modulePath = findPlugin(mimeType, &found);
    if (!found) {
        printError("no plug-in for the type " + mimeType);
        stopServiceThread(service);
        finishTrace();
        return EXIT_STEP_FAILED;
    }
    printLine("plug-in: " + modulePath + " for " + mimeType);
    JavaHandle *plugin = newPluginObject(options, mimeType);
    HostWindow host = {};
    bool shown = hostPlugin(plugin, options, modulePath, mimeType, file, &host);
    // NP_Shutdown rather than a release of the module: the child window,
    // which only its own thread may destroy, outlives the instance until the
    // host window goes, and the module stays loaded beneath it.
    callStub(Java_talv_plugin_TLPlugin_nativeDisposePlugin_stub, {word(plugin), 1});
    // The plug-in's child window goes with the host window, on its own thread.
    stepBegin("WM_DESTROY");
    closeHostWindow(&host);
    stepEnd();
    // A fault that ended no step (in a window procedure or a timer while
    // messages were pumped, or in the teardown) is told too.
    if (!CrashReported && containedFaultSeen()) {
        printError(containedFaultLine(fileNameOf(modulePath)));
        CrashReported = true;
    }
    stopWatchingServiceThread();
    stopServiceThread(service);
    finishTrace();
    if (!options.sound.empty())
        shown = saveSoundRecording(options.sound, options.width, options.height) && shown;
    return CrashReported ? EXIT_CRASHED : shown ? EXIT_DONE : EXIT_STEP_FAILED;
}
