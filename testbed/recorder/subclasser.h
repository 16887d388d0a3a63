// Subclassing as plug-ins of the era do it, in the crashing recorder: a
// scripted subclass whose every answer is logged (so that a run under the
// library can be compared with a run on a window of a plain thread), the
// careful patterns that read the procedure back and act on what they find,
// one "old" procedure saved for every window of a class, and a switch on
// and off at every request. Each pattern calls user32 as SubclassCalls says.
#pragma once
#include "recorder.h"

// One row of the script: how its window is made, subclassed and read back,
// and whether the subclass is given back or chained under a second one.
struct SubclassRow {
    bool windowUnicode;
    bool subclassUnicode;
    bool readUnicode;
    bool chain; // false: the first procedure is given back; true: a second goes above it
};

// The script's steps, each logged with what the platform answered.
enum ScriptStep {
    SCRIPT_MAKE_AND_SUBCLASS, // makes a hidden STATIC window, subclasses it
    SCRIPT_READ_AND_CHANGE,   // reads the procedure back; gives it back, or subclasses again above
    SCRIPT_READ,              // reads the procedure back
    SCRIPT_DESTROY,           // destroys the window
};

// How a pattern reaches user32's window-procedure functions.
enum SubclassCalls {
    CALLS_IMPORTED,  // through its import slots
    CALLS_LOOKED_UP, // through GetProcAddress of their names
    CALLS_COMPUTED,  // through addresses it computed from user32's export table, as no import shows
};

enum SubclassPattern {
    PATTERN_UNLESS_MINE, // subclasses again when the procedure read back is not its own
    PATTERN_EVERY_CALL,  // subclasses in every call, keeping an "old" one that is not its own
    PATTERN_TOGGLE,      // subclasses on one call and gives the old one back on the next
};

struct SubclasserModule {
    // A new script: the row, an empty log.
    void (*scriptRow)(const SubclassRow *row);
    // Runs a step now, on the calling thread (which owns the window).
    void (*scriptStep)(ScriptStep step);
    // Runs a step in the entry.
    void (*scriptAt)(RecorderEntry entry, ScriptStep step);
    HWND (*scriptWindow)();
    // What the script's steps and procedures saw, as one line of words.
    const char *(*scriptLog)();
    // The pattern runs on the child window (the one the next NPP_SetWindow
    // hands over) in each of the entries. Its calls of user32 are taken
    // now: from the import slots or GetProcAddress, the library's once it
    // has loaded the module.
    void (*patternAt)(SubclassPattern pattern, SubclassCalls calls, RecorderEntry first, RecorderEntry second);
    // Calls of the pattern's procedure, and its writes of the child's procedure.
    LONG (*patternCalls)();
    LONG (*patternWrites)();
    // In `first`, two windows of a class whose procedure answers 333 are
    // made and both subclassed with one procedure, whose "old" one is read
    // from the first window only; in `second`, the first is destroyed and
    // four windows of a class answering 444 are made. The window that
    // answers is the second one.
    void (*savedProcedureAt)(SubclassCalls calls, RecorderEntry first, RecorderEntry second);
    HWND (*savedWindow)();
};

// The message that the saved-procedure windows answer.
const UINT SavedProcedureQuery = WM_USER + 9;

inline bool subclasserModuleOf(HMODULE module, SubclasserModule *found)
{
    found->scriptRow = recorderExport<void (*)(const SubclassRow *)>(module, "subclasserScriptRow");
    found->scriptStep = recorderExport<void (*)(ScriptStep)>(module, "subclasserScriptStep");
    found->scriptAt = recorderExport<void (*)(RecorderEntry, ScriptStep)>(module, "subclasserScriptAt");
    found->scriptWindow = recorderExport<HWND (*)()>(module, "subclasserScriptWindow");
    found->scriptLog = recorderExport<const char *(*)()>(module, "subclasserScriptLog");
    found->patternAt =
        recorderExport<void (*)(SubclassPattern, SubclassCalls, RecorderEntry, RecorderEntry)>(module, "subclasserPatternAt");
    found->patternCalls = recorderExport<LONG (*)()>(module, "subclasserPatternCalls");
    found->patternWrites = recorderExport<LONG (*)()>(module, "subclasserPatternWrites");
    found->savedProcedureAt =
        recorderExport<void (*)(SubclassCalls, RecorderEntry, RecorderEntry)>(module, "subclasserSavedProcedureAt");
    found->savedWindow = recorderExport<HWND (*)()>(module, "subclasserSavedWindow");
    return found->scriptRow && found->scriptStep && found->scriptAt && found->scriptWindow && found->scriptLog &&
           found->patternAt && found->patternCalls && found->patternWrites && found->savedProcedureAt && found->savedWindow;
}
