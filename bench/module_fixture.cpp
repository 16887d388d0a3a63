// Writes the plug-in candidates: copies of a code-free module, each given a
// version resource (built here in its 32-bit layout) with a "MIMEType" string
// in the 040904E4 string table.
#include "module_fixture.h"

#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "folders.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void putWord(Bytes *block, uint16_t word)
{
    block->push_back(static_cast<uint8_t>(word));
    block->push_back(static_cast<uint8_t>(word >> 8));
}

// ASCII text as UTF-16 with its terminating zero.
void putText(Bytes *block, const std::string &text)
{
    for (char c : text)
        putWord(block, static_cast<uint8_t>(c));
    putWord(block, 0);
}

void alignBlock(Bytes *block)
{
    while (block->size() % 4)
        block->push_back(0);
}

// Every node of a version block: its length, its value's length, its type
// (1 text, 0 binary) and its key, then the value and the children, each
// starting on a 32-bit boundary.
size_t beginNode(Bytes *block, uint16_t valueLength, uint16_t type, const char *key)
{
    size_t start = block->size();
    putWord(block, 0);
    putWord(block, valueLength);
    putWord(block, type);
    putText(block, key);
    alignBlock(block);
    return start;
}

void endNode(Bytes *block, size_t start)
{
    uint16_t length = static_cast<uint16_t>(block->size() - start);
    (*block)[start] = static_cast<uint8_t>(length);
    (*block)[start + 1] = static_cast<uint8_t>(length >> 8);
    alignBlock(block);
}

Bytes versionBlock(const std::string &mimeTypes)
{
    Bytes block;
    size_t root = beginNode(&block, sizeof(VS_FIXEDFILEINFO), 0, "VS_VERSION_INFO");
    VS_FIXEDFILEINFO fixed;
    memset(&fixed, 0, sizeof fixed);
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileVersionMS = 0x00010000;
    fixed.dwProductVersionMS = 0x00010000;
    fixed.dwFileOS = VOS__WINDOWS32;
    fixed.dwFileType = VFT_DLL;
    const uint8_t *fixedBytes = reinterpret_cast<const uint8_t *>(&fixed);
    block.insert(block.end(), fixedBytes, fixedBytes + sizeof fixed);
    alignBlock(&block);

    size_t strings = beginNode(&block, 0, 1, "StringFileInfo");
    size_t table = beginNode(&block, 0, 1, "040904E4");
    size_t value = beginNode(&block, static_cast<uint16_t>(mimeTypes.size() + 1), 1, "MIMEType");
    putText(&block, mimeTypes);
    endNode(&block, value);
    endNode(&block, table);
    endNode(&block, strings);

    size_t variables = beginNode(&block, 0, 1, "VarFileInfo");
    size_t translation = beginNode(&block, 4, 0, "Translation");
    putWord(&block, 0x0409);
    putWord(&block, 0x04E4);
    endNode(&block, translation);
    endNode(&block, variables);
    endNode(&block, root);
    return block;
}

bool writeVersionedModule(const std::string &templatePath, const std::string &path, const std::string &types)
{
    if (!CopyFileA(templatePath.c_str(), path.c_str(), FALSE))
        return false;
    HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!update)
        return false;
    Bytes block = versionBlock(types);
    BOOL added = UpdateResourceA(update, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO),
                                 MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), block.data(),
                                 static_cast<DWORD>(block.size()));
    // Ending the update with discard set when adding failed leaves the copy as it was.
    return EndUpdateResourceA(update, !added) && added;
}

bool writeSmallFile(const std::string &path, const char *text)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    fputs(text, file);
    return fclose(file) == 0;
}

} // namespace

std::string benchMimeType(int module, int type)
{
    char text[64];
    snprintf(text, sizeof text, "application/x-bench-plugin-%04d-%d", module, type);
    return text;
}

bool makeModuleFolder(const std::string &folder)
{
    std::string templatePath = programFolder() + "\\tljvbench_template.dll";
    for (int module = 0; module < CandidateModules; module++) {
        std::string types;
        for (int type = 0; type < TypesPerModule; type++)
            types += (type ? "|" : "") + benchMimeType(module, type);
        char name[32];
        snprintf(name, sizeof name, "\\np%04d.dll", module);
        if (!writeVersionedModule(templatePath, folder + name, types))
            return false;
    }
    // Half of the other files are modules that fail the name test, half are
    // not modules at all.
    for (int other = 0; other < OtherFiles; other++) {
        char name[32];
        bool ok;
        if (other % 2) {
            snprintf(name, sizeof name, "\\helper%04d.dll", other);
            ok = CopyFileA(templatePath.c_str(), (folder + name).c_str(), FALSE) != 0;
        } else {
            snprintf(name, sizeof name, "\\notes%04d.txt", other);
            ok = writeSmallFile(folder + name, "not a plug-in\n");
        }
        if (!ok)
            return false;
    }
    return true;
}
