// Shared pieces of the robustness tests: a recorder instance running in a
// host window, and the allocation-failure loop they run it under.
#pragma once
#include "allocation_failures.h"
#include "hosting_fixture.h"

// Removes the temporary folders named prefix-... that earlier runs of the
// program left, once per process: files that stay open or loaded until a
// process ends cannot go with the test that made them.
void removeFoldersOfEarlierRuns(const char *prefix);

// A Hosting test with one started recorder instance whose component has a
// host window of 300 x 200, and a TLStream object for its streams.
class RunningInstance : public Hosting {
protected:
    void SetUp() override;
    void TearDown() override;

    // A further TLPlugin object of the recorder, initialised and started,
    // with no embed arguments; null when either step failed.
    JavaHandle *startRecorder();
    // nativeNewStream for the instance; the stream handle or 0.
    int32_t openStream(const char *url = "http://example.test/data");

    RecorderModule recorder = {};
    JavaHandle *plugin = nullptr;
    JavaHandle *streamObject = nullptr;
    HWND host = nullptr;
    PeerChain chain = {};
};
