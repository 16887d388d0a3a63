// A plug-in's thread timer, set inside NPP_New, fires on the service thread
// while the loop runs, and requests posted to that thread are still handled.
#include "hosting_fixture.h"

#include "service/requests.h"

namespace {

class ThreadTimer : public Hosting {};

LONG readShared(LONG *value) { return InterlockedCompareExchange(value, 0, 0); }

// Waits up to five seconds for *value to reach at least want.
bool waitFor(LONG *value, LONG want)
{
    for (int i = 0; i < 500 && readShared(value) < want; i++)
        Sleep(10);
    return readShared(value) >= want;
}

} // namespace

TEST_F(ThreadTimer, FiresOnTheServiceThreadBesidePostedRequests)
{
    RecorderModule recorder = hold();
    recorder.state->control.threadTimerMs = 10;
    JavaHandle *plugin = newEmbed("application/x-tljv-recorder", {}, {});
    ASSERT_TRUE(init(plugin));
    ASSERT_TRUE(nativeStartPlugin(plugin));
    EXPECT_TRUE(waitFor(&recorder.state->timerTicks, 3)) << readShared(&recorder.state->timerTicks) << " ticks";
    EXPECT_EQ(static_cast<DWORD>(readShared(&recorder.state->timerThread)), service->id);

    // A request code posted to the thread, without a window, reaches its
    // handler between the timer's messages.
    NewInstanceRequest request = {pluginRecordOf(plugin), nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr,
                                  REQ_NOT_HANDLED};
    LONG *status = reinterpret_cast<LONG *>(&request.status);
    ASSERT_TRUE(PostThreadMessageA(service->id, REQ_NEW_INSTANCE, 0, reinterpret_cast<LPARAM>(&request)));
    EXPECT_TRUE(waitFor(status, REQ_OK));
    EXPECT_EQ(readShared(status), REQ_OK);
    LONG ticks = readShared(&recorder.state->timerTicks);
    EXPECT_TRUE(waitFor(&recorder.state->timerTicks, ticks + 2)) << "the timer stopped after the request";
    nativeDisposePlugin(plugin, 0);
    EXPECT_EQ(recorderCallsOf(recorder.state, REC_NEW).size(), 2u);
}
