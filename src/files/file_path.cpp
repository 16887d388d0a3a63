// The one conversion of a TLFile's path for every method that takes it, and
// the refusal of every path that reaches a device rather than a file or a
// folder.
#include "files/file_path.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "binding/conversions.h"
#include "binding/java_classes.h"

// Room for a path resolved against the current folder: both fit in MAX_PATH.
static const DWORD ResolvedRoom = 2 * MAX_PATH;

static bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Whether the path begins in one of the platform's device namespaces: "\\.\"
// and "\\?\" with either slash, and "\??\", which the file functions hand to
// the object manager unchanged. There such a path names volumes, disks,
// ports and pipes as readily as files, so it is refused even where it would
// name an ordinary file.
static bool inDeviceNamespace(const wchar_t *path)
{
    if (!isSeparator(path[0]))
        return false;
    bool prefix = (isSeparator(path[1]) && (path[2] == L'.' || path[2] == L'?')) ||
                  (path[1] == L'?' && path[2] == L'?');
    return prefix && (path[3] == L'\0' || isSeparator(path[3]));
}

// Whether name, length characters long, spells word in any case of its ASCII
// letters, as the platform compares device names.
static bool spells(const wchar_t *name, size_t length, const char *word)
{
    if (length != strlen(word))
        return false;
    for (size_t i = 0; i < length; i++) {
        wchar_t c = name[i] >= L'a' && name[i] <= L'z' ? name[i] - (L'a' - L'A') : name[i];
        if (c != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

// Whether the last component of path is a DOS device name. The rule is the
// widest the platform has had, that of Windows 10 and before (Windows 11
// resolves fewer of these names), so that the refusal is the same on every
// version. A device name counts in any folder, with anything from its
// first dot or colon on ("nul.txt", "NUL:", "con.txt:stream") and with the
// spaces before that ("aux . txt"). Trailing separators are passed over:
// "dir\NUL\" or "dir\NUL\." would make a file or folder of that name, which
// the platform's functions then take for the device. The superscripts one
// to three after COM and LPT are reserved by the platform as the Unicode
// characters, whatever bytes the code page gives them. CONIN$ and CONOUT$ are
// devices as a whole path only; refusing them in a folder too keeps one rule.
static bool endsInDeviceName(const wchar_t *path)
{
    size_t end = wcslen(path);
    while (end > 0 && isSeparator(path[end - 1]))
        end--;
    size_t start = end;
    while (start > 0 && !isSeparator(path[start - 1]))
        start--;
    if (start == 0 && end >= 2 && path[1] == L':') // a drive-relative "C:NUL"
        start = 2;
    const wchar_t *name = path + start;
    size_t length = 0;
    while (start + length < end && name[length] != L'.' && name[length] != L':')
        length++;
    while (length > 0 && name[length - 1] == L' ')
        length--;
    static const char *const Devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *device : Devices)
        if (spells(name, length, device))
            return true;
    if (length != 4 || !(spells(name, 3, "COM") || spells(name, 3, "LPT")))
        return false;
    wchar_t number = name[3];
    return (number >= L'1' && number <= L'9') || number == 0x00B9 || number == 0x00B2 || number == 0x00B3;
}

// Whether the path reaches a device. The platform resolves it first as its
// file functions will: GetFullPathNameW works on the string and the current
// folder alone and touches no file. It answers "\\.\NAME" for whatever the
// running version takes for a DOS device, a form the name rule may not
// foresee among them; otherwise its answer, with "." and ".." resolved, is
// where the name rule looks for the last component.
static bool namesDevice(const char *path)
{
    // The ANSI file functions convert with this code page; a path shorter
    // than MAX_PATH bytes gives no more characters than that. A path that
    // cannot be converted for the check is refused, not passed on unchecked.
    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(AreFileApisANSI() ? CP_ACP : CP_OEMCP, 0, path, -1, wide, MAX_PATH))
        return true;
    if (inDeviceNamespace(wide))
        return true;
    wchar_t resolved[ResolvedRoom];
    DWORD length = GetFullPathNameW(wide, ResolvedRoom, resolved, nullptr);
    // A path the platform cannot resolve ("" among them) is judged by its
    // own last component, and the file function called on it fails as before.
    if (length == 0 || length >= ResolvedRoom)
        return endsInDeviceName(wide);
    return wcsncmp(resolved, L"\\\\.\\", 4) == 0 || endsInDeviceName(resolved);
}

/* filePathOf */
char *filePathOf(JavaHandle *self)
{
    JavaHandle *string = javaObjectField(self, TLFile_filePath);
    char *path = nativeStringFromJava(string);
    // The native string ends at the first character that converts to a zero
    // byte (U+0000), so "victim.txt" + U+0000 + ".bak" would act on
    // victim.txt while the Java program sees a name ending in ".bak". Such a
    // path, and the empty one (which the listing would turn into the current
    // drive's root, "\*.*"), name no file for any method.
    if (path && (path[0] == '\0' || static_cast<int32_t>(strlen(path)) != javaStringLength(string))) {
        free(path);
        return nullptr;
    }
    // Beyond MAX_PATH the ANSI functions do not agree on what the path names:
    // GetFileAttributesA reports nothing there while fopen still opens the
    // file, so an existing file would be taken for a missing one and
    // truncated. Such a path is refused by every method alike, and so is a
    // device: a port opened for reading blocks its reader, a volume opened
    // for writing is a disk's raw sectors, and a device name is reported to
    // exist and to be made as a folder where nothing is there.
    if (path && (strlen(path) >= MAX_PATH || namesDevice(path))) {
        free(path);
        return nullptr;
    }
    return path;
}
