// The conversions between Java and native strings, and the call into Java.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "binding/conversions.h"
#include "test_support.h"

TEST(Conversions, StringRoundTripKeepsEveryByte)
{
    JavaHandle *string = javaNewStringOfBytes("a\xe9 b\x01", 5);
    char *native = nativeStringFromJava(string);
    ASSERT_NE(native, nullptr);
    // Six bytes are compared for a string of five, so the terminating NUL is checked too.
    EXPECT_EQ(memcmp(native, "a\xe9 b\x01", 6), 0);
    JavaHandle *back = javaStringFromNative(native);
    EXPECT_EQ(javaStringText(back), std::string("a\xe9 b\x01"));
    EXPECT_NE(back, string) << "a new Java string every time";
    free(native);
}

TEST(Conversions, NullHandlesGiveNullWithoutAllocating)
{
    int32_t before = allocationsSinceReset();
    EXPECT_EQ(nativeStringFromJava(nullptr), nullptr);
    EXPECT_EQ(nativeStringArrayFromJava(nullptr), nullptr);
    EXPECT_EQ(javaStringFromNative(nullptr), nullptr);
    // The count of allocations made, not of those still live, shows that nothing was allocated and
    // freed again on the way.
    EXPECT_EQ(allocationsSinceReset(), before);
    freeNativeStringArray(3, nullptr); // nothing to release, and no crash
}

TEST(Conversions, EmptyStringArrayIsAnEmptyArrayNotAFailure)
{
    int32_t live = liveAllocations();
    char **strings = nativeStringArrayFromJava(javaNewStringArray({}));
    ASSERT_NE(strings, nullptr);
    // The one new block is the array itself. It exists even for no elements, so that null can keep
    // meaning failure.
    EXPECT_EQ(liveAllocations(), live + 1);
    freeNativeStringArray(0, strings);
    EXPECT_EQ(liveAllocations(), live);
}

TEST(Conversions, StringArrayKeepsOrderAndNullElements)
{
    int32_t live = liveAllocations();
    char **strings = nativeStringArrayFromJava(javaNewStringArray({"src", nullptr, ""}));
    ASSERT_NE(strings, nullptr);
    EXPECT_STREQ(strings[0], "src");
    EXPECT_EQ(strings[1], nullptr);
    EXPECT_STREQ(strings[2], "");
    // The count is passed because a null element does not mark the end: "src" comes before one and
    // the empty string after it.
    freeNativeStringArray(3, strings);
    EXPECT_EQ(liveAllocations(), live);
}

TEST(Conversions, FailedAllocationGivesNull)
{
    JavaHandle *string = javaNewString("abc");
    JavaHandle *array = javaNewStringArray({"x"});
    // Armed after the Java values are made, so that the failure falls in the conversion.
    failAllocation(1);
    EXPECT_EQ(nativeStringFromJava(string), nullptr);
    failAllocation(1);
    EXPECT_EQ(nativeStringArrayFromJava(array), nullptr);
    // The array is made, its one element fails and stays null.
    failAllocation(2);
    char **strings = nativeStringArrayFromJava(array);
    failAllocation(0);
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings[0], nullptr);
    freeNativeStringArray(1, strings);
}

TEST(CallJavaMethod, PassesZeroToFiveArgumentsInOrder)
{
    JavaHandle *object = newTLPlugin();
    // Every word differs, so a swapped or repeated argument shows. The sixth, 66, must never
    // arrive.
    const int32_t block[6] = {11, 22, 33, 44, 55, 66};
    const char *signatures[] = {"()V", "(I)V", "(II)V", "(III)V", "(IIII)V", "(IIIII)V"};
    for (int count = 0; count <= 5; count++) {
        javaClearCalls();
        javaRegisterMethod(object, "m", signatures[count],
                           [count](JavaHandle *, const std::vector<int32_t> &) { return 100 + count; });
        EXPECT_EQ(callJavaMethod(object, "m", signatures[count], block, count), 100 + count) << count;
        std::vector<JavaCall> calls = javaCalls();
        ASSERT_EQ(calls.size(), 1u) << count;
        // For a count of 3 this expects 11, 22, 33; for 0, no arguments at all.
        EXPECT_EQ(calls[0].args, std::vector<int32_t>(block, block + count)) << count;
        EXPECT_EQ(calls[0].object, object);
    }
}

TEST(CallJavaMethod, MoreThanFiveOrNegativeCountCallsNothing)
{
    JavaHandle *object = newTLPlugin();
    const int32_t block[6] = {1, 2, 3, 4, 5, 6};
    for (int32_t count : {6, -1, INT32_MIN}) {
        javaClearCalls();
        EXPECT_EQ(callJavaMethod(object, "m", "(IIIIII)V", block, count), -1) << count;
        // An unregistered method would still be recorded, so an empty list proves that the call
        // was refused before it reached Java.
        EXPECT_TRUE(javaCalls().empty()) << count;
    }
}

TEST(CallJavaMethod, UnregisteredMethodIsRecordedAndGivesZero)
{
    javaClearCalls();
    JavaHandle *object = newTLPlugin();
    EXPECT_EQ(callJavaMethod(object, "missing", "()V", nullptr, 0), 0);
    ASSERT_EQ(javaCalls().size(), 1u);
    EXPECT_FALSE(javaCalls()[0].registered);
}
