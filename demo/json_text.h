// JSON text for the host's machine-readable output.
#pragma once
#include <string>

// The ANSI text as a quoted JSON string: quotes, backslashes and control
// characters escaped, and every character beyond ASCII as a \u escape of its
// UTF-16 code, so that the document is plain ASCII whatever the code page.
std::string jsonString(const std::string &ansi);

// The ANSI text in UTF-16, as the code page maps it.
std::wstring wideFromAnsi(const std::string &ansi);
