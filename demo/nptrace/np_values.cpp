// Spelling of NPAPI codes and records in trace lines.
#include "np_values.h"

#include "trace_format.h"

// Spells NPAPI codes and records as text for the trace. Codes go through named, which puts the
// number first and adds a name only when one is known, so an unknown value still shows. Records
// are written as their address followed by chosen fields, or as "null" without being read.
static std::string named(long value, const char *name)
{
    std::string text = std::to_string(value);
    return name ? text + " (" + name + ")" : text;
}

/* traceReason */
std::string traceReason(NPReason reason)
{
    static const char *const names[] = {"NPRES_DONE", "NPRES_NETWORK_ERR", "NPRES_USER_BREAK"};
    return named(reason, reason < 3 ? names[reason] : nullptr);
}

/* traceStreamType */
std::string traceStreamType(uint16_t type)
{
    // Types start at 1, so slot 0 has no name: 3 gives "3 (NP_ASFILE)", while 0 and 5 give the
    // bare number.
    static const char *const names[] = {nullptr, "NP_NORMAL", "NP_SEEK", "NP_ASFILE", "NP_ASFILEONLY"};
    return named(type, type < 5 ? names[type] : nullptr);
}

/* traceMode */
std::string traceMode(uint16_t mode)
{
    return named(mode, mode == NP_EMBED ? "NP_EMBED" : mode == NP_FULL ? "NP_FULL" : nullptr);
}

/* traceStream */
std::string traceStream(const NPStream *stream)
{
    if (!stream)
        return "null";
    // Reads the stream's fields and its URL text, so the stream must still be alive.
    return tracePointer(stream) + " {url " + traceText(stream->url) + ", end " + std::to_string(stream->end) +
           ", lastmodified " + std::to_string(stream->lastmodified) + ", notifyData " +
           tracePointer(stream->notifyData) + "}";
}

/* traceStreamName */
std::string traceStreamName(const NPStream *stream)
{
    if (!stream)
        return "null";
    return tracePointer(stream) + " " + traceText(stream->url);
}

/* traceWindow */
std::string traceWindow(const NPWindow *window)
{
    if (!window)
        return "null";
    // Bound only after the null test, since it refers into the window itself.
    const NPRect &clip = window->clipRect;
    return tracePointer(window) + " {window " + tracePointer(window->window) + ", x " + std::to_string(window->x) +
           ", y " + std::to_string(window->y) + ", width " + std::to_string(window->width) + ", height " +
           std::to_string(window->height) + ", clipRect {top " + std::to_string(clip.top) + ", left " +
           std::to_string(clip.left) + ", bottom " + std::to_string(clip.bottom) + ", right " +
           std::to_string(clip.right) + "}}";
}
