// The subclassing patterns of the crashing recorder (subclasser.h).
#include "subclasser.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "crasher.h"

// ---- user32 as the pattern calls it ----

struct WindowCalls {
    LONG(WINAPI *getA)(HWND, int);
    LONG(WINAPI *getW)(HWND, int);
    LONG(WINAPI *setA)(HWND, int, LONG);
    LONG(WINAPI *setW)(HWND, int, LONG);
    LRESULT(WINAPI *callA)(WNDPROC, HWND, UINT, WPARAM, LPARAM);
    LRESULT(WINAPI *callW)(WNDPROC, HWND, UINT, WPARAM, LPARAM);
};

// An export of user32 found by walking its export table, as code does that
// reaches the platform through no import slot and no GetProcAddress.
static void *computedExport(const char *name)
{
    const char *base = reinterpret_cast<const char *>(GetModuleHandleA("user32.dll"));
    const IMAGE_NT_HEADERS *nt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
    const DWORD *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    const WORD *ordinals = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
    const DWORD *functions = reinterpret_cast<const DWORD *>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; i++)
        if (strcmp(base + names[i], name) == 0)
            return const_cast<char *>(base + functions[ordinals[i]]);
    return nullptr;
}

static WindowCalls windowCalls(SubclassCalls how)
{
    if (how == CALLS_IMPORTED)
        return {GetWindowLongA, GetWindowLongW, SetWindowLongA, SetWindowLongW, CallWindowProcA, CallWindowProcW};
    HMODULE user32 = GetModuleHandleA("user32.dll");
    auto find = [&](const char *name) {
        return how == CALLS_COMPUTED ? computedExport(name) : reinterpret_cast<void *>(GetProcAddress(user32, name));
    };
    WindowCalls calls;
    calls.getA = reinterpret_cast<decltype(calls.getA)>(find("GetWindowLongA"));
    calls.getW = reinterpret_cast<decltype(calls.getW)>(find("GetWindowLongW"));
    calls.setA = reinterpret_cast<decltype(calls.setA)>(find("SetWindowLongA"));
    calls.setW = reinterpret_cast<decltype(calls.setW)>(find("SetWindowLongW"));
    calls.callA = reinterpret_cast<decltype(calls.callA)>(find("CallWindowProcA"));
    calls.callW = reinterpret_cast<decltype(calls.callW)>(find("CallWindowProcW"));
    return calls;
}

template <typename Procedure> static LONG procedureValue(Procedure procedure)
{
    return static_cast<LONG>(reinterpret_cast<uintptr_t>(procedure));
}

// Adds an action to the entry's hook (crasher.cpp).
void addEntryAction(RecorderEntry entry, RecorderHook action);

// ---- The script ----

static SubclassRow Row;
static HWND ScriptWindow = nullptr;
static LONG PreA = 0, PreW = 0, OldFirst = 0, OldSecond = 0;
static char Log[8192];

static void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void note(const char *format, ...)
{
    size_t used = strlen(Log);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(Log + used, sizeof Log - used, format, arguments);
    va_end(arguments);
}

static LRESULT CALLBACK firstA(HWND, UINT, WPARAM, LPARAM);
static LRESULT CALLBACK firstW(HWND, UINT, WPARAM, LPARAM);
static LRESULT CALLBACK secondA(HWND, UINT, WPARAM, LPARAM);
static LRESULT CALLBACK secondW(HWND, UINT, WPARAM, LPARAM);

// A procedure value as words that mean the same in both runs.
static const char *valueName(LONG value)
{
    if (value == procedureValue(firstA) || value == procedureValue(firstW))
        return "first";
    if (value == procedureValue(secondA) || value == procedureValue(secondW))
        return "second";
    if (value == OldFirst)
        return "old";
    if (value == PreA)
        return "beforeA";
    if (value == PreW)
        return "beforeW";
    if (!value)
        return "zero";
    return (static_cast<DWORD>(value) & 0xFFFF0000) == 0xFFFF0000 ? "handle" : "other";
}

static void noteMessage(const char *who, UINT message, LPARAM lParam, bool unicode)
{
    if (message != WM_SETTEXT && message != WM_USER + 5)
        return;
    note(" %s:%04X", who, message);
    if (message == WM_SETTEXT && lParam) {
        note("[");
        if (unicode)
            for (const WCHAR *c = reinterpret_cast<const WCHAR *>(lParam); *c; c++)
                note("%04X", *c);
        else
            for (const unsigned char *c = reinterpret_cast<const unsigned char *>(lParam); *c; c++)
                note("%02X", *c);
        note("]");
    }
}

static LRESULT CALLBACK firstA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    noteMessage("first", message, lParam, false);
    return CallWindowProcA(reinterpret_cast<WNDPROC>(OldFirst), window, message, wParam, lParam);
}

static LRESULT CALLBACK firstW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    noteMessage("first", message, lParam, true);
    return CallWindowProcW(reinterpret_cast<WNDPROC>(OldFirst), window, message, wParam, lParam);
}

static LRESULT CALLBACK secondA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    noteMessage("second", message, lParam, false);
    return CallWindowProcA(reinterpret_cast<WNDPROC>(OldSecond), window, message, wParam, lParam);
}

static LRESULT CALLBACK secondW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    noteMessage("second", message, lParam, true);
    return CallWindowProcW(reinterpret_cast<WNDPROC>(OldSecond), window, message, wParam, lParam);
}

static LONG setProcedure(bool unicode, LONG value)
{
    return unicode ? SetWindowLongW(ScriptWindow, GWL_WNDPROC, value) : SetWindowLongA(ScriptWindow, GWL_WNDPROC, value);
}

static LONG getProcedure(bool unicode)
{
    return unicode ? GetWindowLongW(ScriptWindow, GWL_WNDPROC) : GetWindowLongA(ScriptWindow, GWL_WNDPROC);
}

RECORDER_API void subclasserScriptRow(const SubclassRow *row)
{
    Row = *row;
    Log[0] = '\0';
    ScriptWindow = nullptr;
    PreA = PreW = OldFirst = OldSecond = 0;
}

RECORDER_API void subclasserScriptStep(ScriptStep step)
{
    switch (step) {
    case SCRIPT_MAKE_AND_SUBCLASS:
        ScriptWindow = Row.windowUnicode
                           ? CreateWindowExW(0, L"STATIC", L"start", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)
                           : CreateWindowExA(0, "STATIC", "start", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        note(" made:unicode=%d", IsWindowUnicode(ScriptWindow));
        PreA = GetWindowLongA(ScriptWindow, GWL_WNDPROC);
        PreW = GetWindowLongW(ScriptWindow, GWL_WNDPROC);
        OldFirst = setProcedure(Row.subclassUnicode, Row.subclassUnicode ? procedureValue(firstW) : procedureValue(firstA));
        note(" subclassed:answer=%s,unicode=%d", valueName(OldFirst), IsWindowUnicode(ScriptWindow));
        break;
    case SCRIPT_READ_AND_CHANGE:
        note(" read:%s,unicode=%d", valueName(getProcedure(Row.readUnicode)), IsWindowUnicode(ScriptWindow));
        if (Row.chain) {
            OldSecond =
                setProcedure(Row.subclassUnicode, Row.subclassUnicode ? procedureValue(secondW) : procedureValue(secondA));
            note(" second:answer=%s,unicode=%d", valueName(OldSecond), IsWindowUnicode(ScriptWindow));
        } else {
            LONG answer = setProcedure(Row.subclassUnicode, OldFirst);
            note(" given-back:answer=%s,unicode=%d", valueName(answer), IsWindowUnicode(ScriptWindow));
        }
        break;
    case SCRIPT_READ:
        note(" read:%s,other-set:%s,unicode=%d", valueName(getProcedure(Row.readUnicode)),
             valueName(getProcedure(!Row.readUnicode)), IsWindowUnicode(ScriptWindow));
        break;
    case SCRIPT_DESTROY:
        DestroyWindow(ScriptWindow);
        break;
    }
}

RECORDER_API void subclasserScriptAt(RecorderEntry entry, ScriptStep step)
{
    addEntryAction(entry, [step](RecorderState &, const RecorderCall &) { subclasserScriptStep(step); });
}

RECORDER_API HWND subclasserScriptWindow() { return ScriptWindow; }
RECORDER_API const char *subclasserScriptLog() { return Log; }

// ---- The patterns on the child window ----

static WindowCalls PatternCalls;
static HWND PatternChild = nullptr;
static LONG PatternOld = 0;
static bool PatternOn = false;
static volatile LONG PatternCount = 0;
static LONG PatternWrites = 0;

static LRESULT CALLBACK patternProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    InterlockedIncrement(&PatternCount);
    return PatternCalls.callA(reinterpret_cast<WNDPROC>(PatternOld), window, message, wParam, lParam);
}

static void runPattern(SubclassPattern pattern)
{
    HWND child = PatternChild;
    if (!child)
        return;
    const LONG mine = procedureValue(patternProcedure);
    LONG before = PatternCalls.getA(child, GWL_WNDPROC);
    switch (pattern) {
    case PATTERN_UNLESS_MINE:
        if (PatternCalls.getA(child, GWL_WNDPROC) != mine)
            PatternOld = PatternCalls.setA(child, GWL_WNDPROC, mine);
        break;
    case PATTERN_EVERY_CALL: {
        LONG previous = PatternCalls.setA(child, GWL_WNDPROC, mine);
        if (previous != mine)
            PatternOld = previous;
        break;
    }
    case PATTERN_TOGGLE:
        if (PatternOn)
            PatternCalls.setA(child, GWL_WNDPROC, PatternOld);
        else
            PatternOld = PatternCalls.setA(child, GWL_WNDPROC, mine);
        PatternOn = !PatternOn;
        break;
    }
    if (PatternCalls.getA(child, GWL_WNDPROC) != before || pattern == PATTERN_EVERY_CALL)
        PatternWrites++;
}

RECORDER_API void subclasserPatternAt(SubclassPattern pattern, SubclassCalls calls, RecorderEntry first,
                                     RecorderEntry second)
{
    PatternCalls = windowCalls(calls);
    addEntryAction(REC_SET_WINDOW, [](RecorderState &, const RecorderCall &call) {
        PatternChild = static_cast<HWND>(call.window.window);
    });
    for (RecorderEntry entry : {first, second})
        addEntryAction(entry, [pattern](RecorderState &, const RecorderCall &) { runPattern(pattern); });
}

RECORDER_API LONG subclasserPatternCalls() { return PatternCount; }
RECORDER_API LONG subclasserPatternWrites() { return PatternWrites; }

// ---- One saved "old" procedure for every window of a class ----

static WindowCalls SavedCalls;
static LONG SavedOld = 0;
static HWND SavedWindows[2];

static LRESULT CALLBACK answer333(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return message == SavedProcedureQuery ? 333 : DefWindowProcA(window, message, wParam, lParam);
}

static LRESULT CALLBACK answer444(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return message == SavedProcedureQuery ? 444 : DefWindowProcA(window, message, wParam, lParam);
}

static LRESULT CALLBACK savedSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SavedCalls.callA(reinterpret_cast<WNDPROC>(SavedOld), window, message, wParam, lParam);
}

static HWND makeOfClass(const char *name, WNDPROC procedure)
{
    HINSTANCE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char *>(makeOfClass), &module);
    WNDCLASSA windowClass = {};
    if (!GetClassInfoA(module, name, &windowClass)) {
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = module;
        windowClass.lpszClassName = name;
        RegisterClassA(&windowClass);
    }
    return CreateWindowExA(0, name, "", WS_OVERLAPPED, 0, 0, 20, 20, nullptr, nullptr, module, nullptr);
}

RECORDER_API void subclasserSavedProcedureAt(SubclassCalls calls, RecorderEntry first, RecorderEntry second)
{
    SavedCalls = windowCalls(calls);
    addEntryAction(first, [](RecorderState &, const RecorderCall &) {
        for (HWND &window : SavedWindows)
            window = makeOfClass("Answer333", answer333);
        const LONG mine = procedureValue(savedSubclass);
        SavedOld = SavedCalls.setA(SavedWindows[0], GWL_WNDPROC, mine);
        SavedCalls.setA(SavedWindows[1], GWL_WNDPROC, mine);
    });
    addEntryAction(second, [](RecorderState &, const RecorderCall &) {
        DestroyWindow(SavedWindows[0]);
        for (int i = 0; i < 4; i++)
            makeOfClass("Answer444", answer444);
    });
}

RECORDER_API HWND subclasserSavedWindow() { return SavedWindows[1]; }
