// The service window: its life, the dispatch of request codes, and requests
// sent from other threads, posted to the thread and nested on it.
#include <gtest/gtest.h>

#include "recording_handlers.h"
#include "service/service_window.h"
#include "test_support.h"

namespace {

const UINT RequestCodes[] = {REQ_DESTROY, REQ_DESTROY_STREAM, REQ_INIT_MODULE, REQ_NEW_INSTANCE, REQ_NEW_STREAM,
                             REQ_SET_WINDOW, REQ_STREAM_AS_FILE, REQ_URL_NOTIFY, REQ_WRITE, REQ_WRITE_READY};

class Service : public ::testing::Test {
protected:
    void SetUp() override { handledRequests.clear(); }
};

} // namespace

// Runs first in a fresh process, before any nativeInitialize.
TEST(ServiceBeforeInitialize, NoWindowMeansNoServiceAndNoHandler)
{
    ASSERT_EQ(ServiceWindow, nullptr);
    EXPECT_EQ(nativeServiceCheck(nullptr), 0);
    int record[2] = {0, 0};
    sendRequest(REQ_WRITE_READY, record);
    EXPECT_TRUE(handledRequests.empty());
}

TEST_F(Service, EveryRequestCodeReachesItsHandlerOnTheServiceThread)
{
    ServiceThread *service = startServiceThread();
    EXPECT_EQ(service->initialized, 1);
    EXPECT_EQ(nativeServiceCheck(nullptr), 1);
    for (UINT code : RequestCodes) {
        int record[2] = {0, 0};
        LRESULT result = SendMessageA(ServiceWindow, code, 0, reinterpret_cast<LPARAM>(record));
        EXPECT_EQ(result, 1) << code;
        ASSERT_FALSE(handledRequests.empty()) << code;
        EXPECT_EQ(handledRequests.back().code, code);
        EXPECT_EQ(handledRequests.back().record, record);
        EXPECT_EQ(handledRequests.back().thread, service->id);
    }
    EXPECT_EQ(handledRequests.size(), 10u);
    stopServiceThread(service);
}

TEST_F(Service, UnassignedCodesAndOtherMessagesGetDefaultProcessing)
{
    ServiceThread *service = startServiceThread();
    for (UINT code : {1526u, 1527u, 1531u, 1533u, 1523u, 1538u, static_cast<UINT>(WM_USER)}) {
        LRESULT result = SendMessageA(ServiceWindow, code, 0, 0);
        EXPECT_EQ(result, DefWindowProcA(ServiceWindow, code, 0, 0)) << code;
    }
    EXPECT_TRUE(handledRequests.empty());
    stopServiceThread(service);
}

TEST_F(Service, RequestPostedToTheThreadIsHandledLikeASentOne)
{
    ServiceThread *service = startServiceThread();
    int record[2] = {0, 0};
    ResetEvent(handlerRan);
    ASSERT_TRUE(PostThreadMessageA(service->id, REQ_WRITE, 0, reinterpret_cast<LPARAM>(record)));
    ASSERT_EQ(WaitForSingleObject(handlerRan, 10000), WAIT_OBJECT_0);
    stopServiceThread(service); // orders the handler's writes before the reads below
    ASSERT_EQ(handledRequests.size(), 1u);
    EXPECT_EQ(handledRequests[0].code, REQ_WRITE);
    EXPECT_EQ(handledRequests[0].record, record);
}

TEST_F(Service, QuitEndsTheLoopDestroysTheWindowAndKeepsTheHandle)
{
    ServiceThread *service = startServiceThread();
    HWND window = service->window;
    ASSERT_TRUE(IsWindow(window));
    PostThreadMessageA(service->id, WM_QUIT, 0, 0);
    WaitForSingleObject(service->thread, INFINITE);
    EXPECT_EQ(service->handledEvents, 0);
    EXPECT_FALSE(IsWindow(window));
    // The handle stays recorded, so the check still answers true...
    EXPECT_EQ(nativeServiceCheck(nullptr), 1);
    EXPECT_EQ(ServiceWindow, window);
    // ...while requests reach no handler any more.
    int record[2] = {0, 0};
    sendRequest(REQ_NEW_STREAM, record);
    EXPECT_TRUE(handledRequests.empty());
    PostThreadMessageA(service->id, WM_NULL, 0, 0); // the thread is gone; nothing to stop
    CloseHandle(service->thread);
    delete service;
}

TEST_F(Service, SecondInitializeTakesOver)
{
    ServiceThread *first = startServiceThread();
    ServiceThread *second = startServiceThread();
    ASSERT_NE(first->window, second->window);
    EXPECT_EQ(ServiceWindow, second->window);
    int record[2] = {0, 0};
    sendRequest(REQ_SET_WINDOW, record);
    ASSERT_EQ(handledRequests.size(), 1u);
    EXPECT_EQ(handledRequests[0].thread, second->id);
    stopServiceThread(second);
    stopServiceThread(first);
}

TEST_F(Service, RequestSentFromInsideAHandlerRunsAtOnce)
{
    ServiceThread *service = startServiceThread();
    int outer[2] = {0, 0};
    int inner[2] = {0, 0};
    size_t seenInside = 0;
    handlerHook = [&](UINT) {
        // The nested send comes from the service thread itself: it must run
        // before this handler goes on.
        sendRequest(REQ_URL_NOTIFY, inner);
        seenInside = handledRequests.size();
    };
    sendRequest(REQ_WRITE, outer);
    ASSERT_EQ(handledRequests.size(), 2u);
    EXPECT_EQ(seenInside, 2u);
    EXPECT_EQ(handledRequests[0].code, REQ_WRITE);
    EXPECT_EQ(handledRequests[1].code, REQ_URL_NOTIFY);
    EXPECT_EQ(handledRequests[1].record, inner);
    EXPECT_EQ(handledRequests[1].thread, service->id);
    stopServiceThread(service);
}

TEST_F(Service, SenderOnAnotherThreadWaitsUntilTheHandlerReturns)
{
    ServiceThread *service = startServiceThread();
    volatile LONG handlerDone = 0;
    handlerHook = [&](UINT) {
        Sleep(50);
        InterlockedExchange(&handlerDone, 1);
    };
    int record[2] = {0, 0};
    sendRequest(REQ_NEW_INSTANCE, record);
    EXPECT_EQ(handlerDone, 1) << "the send returned before the handler finished";
    stopServiceThread(service);
}

// Run in a process started without a display, where Wine cannot make
// windows: nativeInitialize still answers true and the check answers false.
TEST(ServiceWithoutDisplay, InitializeIsTrueWhenTheWindowCannotBeMade)
{
    if (getenv("DISPLAY"))
        GTEST_SKIP() << "runs only without a display";
    JavaHandle *internal = javaNewObject(1);
    EXPECT_EQ(nativeInitialize(internal), 1);
    EXPECT_EQ(ServiceWindow, nullptr);
    EXPECT_EQ(nativeServiceCheck(internal), 0);
    int record[2] = {0, 0};
    sendRequest(REQ_WRITE, record);
    EXPECT_TRUE(handledRequests.empty());
}
