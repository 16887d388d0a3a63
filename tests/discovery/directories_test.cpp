// The plug-in directory from the registry of the test's own Wine prefix,
// and the cache directory from the temporary path.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "discovery/directories.h"
#include "test_support.h"

namespace {

const char netscapeKey[] = "Software\\Netscape";
const char mainKey[] = "Software\\Netscape\\Netscape Navigator\\Main";

// Each test builds the keys it needs under HKCU\Software\Netscape and the
// fixture removes that whole tree again; a prefix that already has one is
// left alone.
class PluginDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        HKEY existing;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, netscapeKey, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
            RegCloseKey(existing);
            GTEST_SKIP() << "HKCU\\" << netscapeKey << " exists already; not touching it";
        }
        owned = true;
    }

    void TearDown() override
    {
        if (owned)
            RegDeleteTreeA(HKEY_CURRENT_USER, netscapeKey);
        javaReleaseAll();
    }

    void makeKey(const char *path)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    void setInstallDirectory(DWORD type, const std::string &data)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, mainKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, "Install Directory", 0, type, reinterpret_cast<const BYTE *>(data.data()),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    bool owned = false;
};

std::string text(JavaHandle *string) { return string ? javaStringText(string) : "(null)"; }

} // namespace

TEST_F(PluginDirectory, ValueTextWithTheSuffix)
{
    const std::string suffix = "\\program\\plugins";
    std::string longest(260, 'p');
    std::string filled(261, 'f');
    struct Case {
        const char *what;
        DWORD type;
        std::string data; // as stored, zero included where there is one
        std::string want;
    } cases[] = {
        {"no trailing separator", REG_SZ, std::string("C:\\Navigator", 13), "C:\\Navigator" + suffix},
        {"trailing separator kept", REG_SZ, std::string("C:\\Navigator\\", 14), "C:\\Navigator\\" + suffix},
        {"260 characters and the zero", REG_SZ, longest + '\0', longest + suffix},
        {"262 bytes", REG_SZ, std::string(261, 'x') + '\0', "(null)"},
        {"261 bytes without a zero", REG_BINARY, filled, filled + suffix},
        {"other type: text up to its first zero", REG_BINARY, std::string("C:\\Nav\0junk", 11), "C:\\Nav" + suffix},
    };
    for (const Case &c : cases) {
        setInstallDirectory(c.type, c.data);
        EXPECT_EQ(text(nativeGetPluginDir(nullptr)), c.want) << c.what;
    }
}

TEST_F(PluginDirectory, MissingKeysOrValueGiveNull)
{
    EXPECT_EQ(nativeGetPluginDir(nullptr), nullptr) << "no Netscape key";
    makeKey(netscapeKey);
    EXPECT_EQ(nativeGetPluginDir(nullptr), nullptr) << "no Netscape Navigator key";
    makeKey(mainKey);
    EXPECT_EQ(nativeGetPluginDir(nullptr), nullptr) << "Main without Install Directory";
}

TEST_F(PluginDirectory, EachCallGivesANewEqualString)
{
    setInstallDirectory(REG_SZ, std::string("C:\\Navigator", 13));
    JavaHandle *first = nativeGetPluginDir(nullptr);
    JavaHandle *second = nativeGetPluginDir(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(text(first), text(second));
}

// GetTempPathA takes the temporary folder from TMP and adds the separator;
// the folder need not exist.
class CacheDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        char value[32768];
        DWORD length = GetEnvironmentVariableA("TMP", value, sizeof value);
        hadTmp = length > 0 && length < sizeof value;
        if (hadTmp)
            savedTmp.assign(value, length);
    }

    void TearDown() override
    {
        SetEnvironmentVariableA("TMP", hadTmp ? savedTmp.c_str() : nullptr);
        javaReleaseAll();
    }

    bool hadTmp = false;
    std::string savedTmp;
};

TEST_F(CacheDirectory, TemporaryPathPlusCacheFolderNotCreated)
{
    const char folder[] = "C:\\tljv-no-such-temp";
    ASSERT_EQ(GetFileAttributesA(folder), INVALID_FILE_ATTRIBUTES);
    SetEnvironmentVariableA("TMP", folder);
    JavaHandle *first = nativeGetCacheDir(nullptr);
    JavaHandle *second = nativeGetCacheDir(nullptr);
    EXPECT_EQ(text(first), "C:\\tljv-no-such-temp\\TLPluginCache\\");
    EXPECT_NE(first, second);
    EXPECT_EQ(text(second), text(first));
    EXPECT_EQ(GetFileAttributesA(folder), INVALID_FILE_ATTRIBUTES) << "the folder was created";
}

TEST_F(CacheDirectory, LongestTemporaryPathIsNotCut)
{
    // 259 characters with the separator GetTempPathA adds: the most that fits.
    std::string folder = "C:\\" + std::string(255, 't');
    SetEnvironmentVariableA("TMP", folder.c_str());
    char reported[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, reported);
    if (length != folder.size() + 1)
        GTEST_SKIP() << "the platform reports " << length << " characters for a TMP of " << folder.size();
    EXPECT_EQ(text(nativeGetCacheDir(nullptr)), folder + "\\TLPluginCache\\");
}
