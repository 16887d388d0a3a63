// JSON string quoting.
#include "json_text.h"

#include <windows.h>
#include <stdio.h>

/* wideFromAnsi */
std::wstring wideFromAnsi(const std::string &ansi)
{
    int count = ansi.empty() ? 0 : MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), nullptr, 0);
    std::wstring wide(count > 0 ? count : 0, L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &wide[0], count);
    return wide;
}

/* jsonString */
std::string jsonString(const std::string &ansi)
{
    std::string quoted = "\"";
    for (wchar_t c : wideFromAnsi(ansi)) {
        char escape[8];
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c < 0x20 || c > 0x7e) {
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}
