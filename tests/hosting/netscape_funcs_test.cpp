// The host table and its services, called directly as a plug-in would.
#include <gtest/gtest.h>

#include "hosting/instance_handles.h"
#include "hosting/netscape_funcs.h"
#include "hosting/plugin_record.h"
#include "streams/stream_record.h"
#include "test_support.h"

namespace {

const char GetUrlSignature[] = "(Ljava/lang/String;Ljava/lang/String;II)V";

class HostServices : public ::testing::Test {
protected:
    void SetUp() override { javaClearCalls(); }
    void TearDown() override
    {
        for (NPP instance : handles)
            releaseInstanceHandle(instance);
        javaReleaseAll();
    }

    // A handle as the library hands it out, owned by the TLPlugin object
    // (null: an instance without one).
    NPP instanceOf(JavaHandle *plugin)
    {
        NPP instance = newInstanceHandle(plugin);
        handles.push_back(instance);
        return instance;
    }

    std::vector<NPP> handles;
};

} // namespace

TEST(HostTable, FillWritesTheHeaderAndTheSixteenServicesInOrder)
{
    NPNetscapeFuncs table = {};
    FillNetscapeFuncs(&table);
    EXPECT_EQ(table.size, 68);
    EXPECT_EQ(table.version, 9);
    // The entries as the words after the header, in the published order.
    const void *expected[16] = {
        reinterpret_cast<void *>(NPN_GetURL),      reinterpret_cast<void *>(NPN_PostURL),
        reinterpret_cast<void *>(NPN_RequestRead), reinterpret_cast<void *>(NPN_NewStream),
        reinterpret_cast<void *>(NPN_Write),       reinterpret_cast<void *>(NPN_DestroyStream),
        reinterpret_cast<void *>(NPN_Status),      reinterpret_cast<void *>(NPN_UserAgent),
        reinterpret_cast<void *>(NPN_MemAlloc),    reinterpret_cast<void *>(NPN_MemFree),
        reinterpret_cast<void *>(NPN_MemFlush),    nullptr,
        reinterpret_cast<void *>(NPN_GetJavaEnv),  reinterpret_cast<void *>(NPN_GetJavaPeer),
        reinterpret_cast<void *>(NPN_GetURLNotify), reinterpret_cast<void *>(NPN_PostURLNotify),
    };
    void *const *entries = reinterpret_cast<void *const *>(reinterpret_cast<const char *>(&table) + 4);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(entries[i], expected[i]) << "entry " << i + 1;
}

TEST(HostTable, SharedTableHasTheFilledContentsAtOneAddress)
{
    NPNetscapeFuncs filled = {};
    FillNetscapeFuncs(&filled);
    NPNetscapeFuncs *shared = sharedNetscapeFuncs();
    EXPECT_EQ(sharedNetscapeFuncs(), shared);
    EXPECT_EQ(memcmp(shared, &filled, sizeof filled), 0);
}

TEST_F(HostServices, UnsupportedServicesGiveTheirFixedAnswersAndTouchNothing)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    JavaHandle *plugin = newTLPlugin();
    NPP instance = instanceOf(plugin);
    NPStream *stream = reinterpret_cast<NPStream *>(0x1234);
    EXPECT_EQ(host->newstream(instance, const_cast<char *>("text/plain"), "_self", &stream), 8);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(host->newstream(instance, nullptr, nullptr, nullptr), 8);
    EXPECT_EQ(host->posturl(instance, "http://x/", nullptr, 3, "abc", 0), 8);
    EXPECT_EQ(host->posturlnotify(instance, "http://x/", nullptr, 3, "abc", 0, nullptr), 8);
    EXPECT_EQ(host->requestread(nullptr, nullptr), 13);
    EXPECT_EQ(host->write(instance, nullptr, 3, const_cast<char *>("abc")), -1);
    EXPECT_EQ(host->getJavaEnv(), nullptr);
    EXPECT_EQ(host->getJavaPeer(instance), nullptr);
    EXPECT_TRUE(javaCalls().empty());
}

TEST_F(HostServices, UserAgentIsOneConstantForEveryInstance)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    NPP first = instanceOf(newTLPlugin());
    NPP second = instanceOf(newTLPlugin());
    const char *agent = host->uagent(first);
    EXPECT_STREQ(agent, "Talvoren_JavaPlugin_1.0");
    EXPECT_EQ(host->uagent(second), agent);
    EXPECT_EQ(host->uagent(nullptr), agent);
}

TEST_F(HostServices, MemoryServicesAreTheStandardAllocatorAndFlushFreesNothing)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    int32_t before = liveAllocations();
    void *fromHost = host->memalloc(100);
    void *fromLibrary = malloc(50);
    ASSERT_NE(fromHost, nullptr);
    EXPECT_EQ(liveAllocations(), before + 2);
    for (uint32_t size : {0u, 1u, 100u, 0xFFFFFFFFu})
        EXPECT_EQ(host->memflush(size), 0u) << size;
    EXPECT_EQ(liveAllocations(), before + 2);
    // Memory from one side is released by the other.
    free(fromHost);
    host->memfree(fromLibrary);
    EXPECT_EQ(liveAllocations(), before);
}

TEST_F(HostServices, DestroyStreamOnlyMarksTheStreamRecord)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    NPP instance = instanceOf(newTLPlugin());
    NPStream stream = {};
    StreamRecord record = {&stream, 0, NP_NORMAL, nullptr, 0};
    stream.ndata = &record;
    stream.url = "http://x/";
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(host->destroystream(instance, &stream, NPRES_DONE), 0) << round;
        EXPECT_EQ(record.destroyed, 1);
    }
    EXPECT_EQ(record.npStream, &stream);
    EXPECT_EQ(record.stype, NP_NORMAL);
    EXPECT_STREQ(stream.url, "http://x/");

    NPStream orphan = {};
    EXPECT_EQ(host->destroystream(instance, &orphan, NPRES_DONE), 1);
    EXPECT_EQ(host->destroystream(instance, nullptr, NPRES_DONE), 1);
}

TEST_F(HostServices, GetUrlCallsJavaWithTheTargetAndNotification)
{
    struct Case {
        const char *target;
        bool notify;
        int32_t notifyData;
    } cases[] = {{nullptr, false, 0}, {"_blank", false, 0}, {nullptr, true, 0x5eed}, {"frame", true, -7}};
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    for (const Case &c : cases) {
        javaClearCalls();
        JavaHandle *plugin = newTLPlugin();
        NPP instance = instanceOf(plugin);
        void *notifyData = reinterpret_cast<void *>(static_cast<intptr_t>(c.notifyData));
        NPError result = c.notify ? host->geturlnotify(instance, "http://host/a", c.target, notifyData)
                                  : host->geturl(instance, "http://host/a", c.target);
        EXPECT_EQ(result, 0);
        std::vector<JavaCall> calls = javaCalls();
        ASSERT_EQ(calls.size(), 1u) << (c.target ? c.target : "null");
        EXPECT_EQ(calls[0].object, plugin);
        EXPECT_EQ(calls[0].name, "getURL");
        EXPECT_EQ(calls[0].signature, GetUrlSignature);
        ASSERT_EQ(calls[0].args.size(), 4u);
        EXPECT_EQ(javaStringText(handleFromWord(calls[0].args[0])), "http://host/a");
        if (c.target) {
            EXPECT_EQ(javaStringText(handleFromWord(calls[0].args[1])), c.target);
        } else {
            EXPECT_EQ(calls[0].args[1], 0);
        }
        EXPECT_EQ(calls[0].args[2], c.notifyData);
        EXPECT_EQ(calls[0].args[3], c.notify ? 1 : 0);
    }
}

TEST_F(HostServices, GetUrlSucceedsWhenTheJavaMethodFails)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    JavaHandle *plugin = newTLPlugin();
    javaRegisterMethod(plugin, "getURL", GetUrlSignature, [](JavaHandle *, const std::vector<int32_t> &) {
        javaThrow("java/lang/SecurityException");
        return -1;
    });
    NPP instance = instanceOf(plugin);
    EXPECT_EQ(host->geturl(instance, "http://host/", nullptr), 0);
    EXPECT_EQ(host->geturlnotify(instance, "http://host/", nullptr, nullptr), 0);
    EXPECT_EQ(javaCalls().size(), 2u);
    javaClearException();
}

TEST_F(HostServices, GetUrlWithoutJavaObjectOrUrlFailsAndCallsNothing)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    NPP orphan = instanceOf(nullptr);
    NPP owned = instanceOf(newTLPlugin());
    EXPECT_EQ(host->geturl(orphan, "http://host/", nullptr), 1);
    EXPECT_EQ(host->geturlnotify(orphan, "http://host/", nullptr, nullptr), 1);
    EXPECT_EQ(host->geturl(nullptr, "http://host/", nullptr), 1);
    // A null URL is refused as well: there is nothing for Java to fetch.
    EXPECT_EQ(host->geturl(owned, nullptr, nullptr), 1);
    EXPECT_EQ(host->geturlnotify(owned, nullptr, "_blank", nullptr), 1);
    EXPECT_TRUE(javaCalls().empty());
}

TEST_F(HostServices, StatusCallsShowStatusUnlessThereIsNoMessageOrObject)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    JavaHandle *plugin = newTLPlugin();
    NPP instance = instanceOf(plugin);
    NPP orphan = instanceOf(nullptr);
    host->status(instance, "Loading 50%");
    host->status(instance, nullptr);
    host->status(orphan, "lost");
    host->status(nullptr, "lost");
    std::vector<JavaCall> calls = javaCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].object, plugin);
    EXPECT_EQ(calls[0].name, "showStatus");
    EXPECT_EQ(calls[0].signature, "(Ljava/lang/String;)V");
    ASSERT_EQ(calls[0].args.size(), 1u);
    EXPECT_EQ(javaStringText(handleFromWord(calls[0].args[0])), "Loading 50%");
}

// A stale NPP (its instance released, its memory still holding the object)
// and a wild one that looks like a handle reach no Java method; the services
// that ignore the NPP still answer as before.
TEST_F(HostServices, StaleOrWildInstanceReachesNoJavaMethod)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    JavaHandle *plugin = newTLPlugin();
    NPP stale = newInstanceHandle(plugin);
    ASSERT_NE(stale, nullptr);
    releaseInstanceHandle(stale);
    NPP_t lookalike = {nullptr, plugin};
    struct Case {
        const char *what;
        NPP instance;
    } cases[] = {{"stale", stale}, {"wild", &lookalike}};
    for (const Case &c : cases) {
        EXPECT_EQ(host->geturl(c.instance, "http://host/", nullptr), 1) << c.what;
        EXPECT_EQ(host->geturlnotify(c.instance, "http://host/", "_blank", nullptr), 1) << c.what;
        host->status(c.instance, "lost");
        EXPECT_STREQ(host->uagent(c.instance), "Talvoren_JavaPlugin_1.0") << c.what;
        EXPECT_TRUE(javaCalls().empty()) << c.what << ": " << javaCalls().size() << " Java calls";
    }
    // A live handle still reaches its object after another one went.
    NPP live = instanceOf(plugin);
    host->status(live, "here");
    EXPECT_EQ(javaCalls().size(), 1u);
}

TEST_F(HostServices, TwoInstancesEachReachTheirOwnObject)
{
    NPNetscapeFuncs *host = sharedNetscapeFuncs();
    JavaHandle *first = newTLPlugin();
    JavaHandle *second = newTLPlugin();
    NPP firstInstance = instanceOf(first);
    NPP secondInstance = instanceOf(second);
    host->status(secondInstance, "two");
    host->geturl(firstInstance, "http://one/", nullptr);
    host->status(firstInstance, "one");
    std::vector<JavaCall> calls = javaCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].object, second);
    EXPECT_EQ(calls[1].object, first);
    EXPECT_EQ(calls[2].object, first);
}
