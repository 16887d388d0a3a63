// Shared pieces of the hosting tests: a running service thread, TLPlugin
// objects with their embed fields, the recorder variants by path, and a
// component peer chain that leads to a real host window.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosting/instance_lifecycle.h"
#include "hosting/plugin_record.h"
#include "recorder.h"
#include "test_support.h"

// The full path of a recorder variant beside the test program.
std::string recorderPath(const char *dll);

// A TLPlugin object whose mimeType, argCount, argNames and argValues are set.
JavaHandle *newEmbed(const char *mimeType, const std::vector<const char *> &names,
                     const std::vector<const char *> &values);

// The peer chain of a component: peer word 1 names a native object whose
// byte 28 holds the host window.
struct PeerChain {
    JavaHandle *peer;
    unsigned char native[32];
};
void attachPeer(JavaHandle *plugin, PeerChain *chain, HWND host);
void setPeerWindow(PeerChain *chain, HWND host);

// A top-level window made by the calling thread. It stays hidden: under Wine
// a shown one makes every test wait seconds for the X server.
HWND newHostWindow();

class Hosting : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a recorder variant for the test's whole run and clears its log
    // and answers; the test's load is released in TearDown.
    RecorderModule hold(const char *dll = "nprecord.dll");
    // nativeInitPlugin of plugin with the variant's full path.
    bool init(JavaHandle *plugin, const char *dll = "nprecord.dll", bool skipInitialize = false);

    ServiceThread *service = nullptr;
    std::vector<HMODULE> held;
};
