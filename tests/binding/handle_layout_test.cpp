// The library's reading of the interpreter's handles against the stand-in,
// which lays them out in its own words: a wrong word or shift in the library
// shows here rather than being shared by both sides.
#include <gtest/gtest.h>
#include <string.h>

#include "binding/java_runtime.h"
#include "test_support.h"

TEST(HandleLayout, ObjectFieldsAreTheWordsOfItsInstanceData)
{
    JavaHandle *object = javaNewObject(24);
    javaSetField(object, 0, 111);
    javaSetField(object, 23, -7);
    EXPECT_EQ(javaField(object, 0), 111);
    EXPECT_EQ(javaField(object, 23), -7);
    setJavaField(object, 14, 0x12345678);
    EXPECT_EQ(javaGetField(object, 14), 0x12345678);
    EXPECT_EQ(javaGetField(object, 13), 0) << "a write reaches only its own word";
    EXPECT_EQ(javaGetField(object, 15), 0) << "a write reaches only its own word";
    JavaHandle *peer = javaNewObject(1);
    javaSetField(object, 3, wordFromPointer(peer));
    EXPECT_EQ(javaObjectField(object, 3), peer);
}

// The stand-in keeps a type code in the five bits below the count, as the
// interpreter does; the library must see only the count.
TEST(HandleLayout, ArrayLengthAndBodyIgnoreTheTypeBits)
{
    const char bytes[] = "0123456789abcdefghijklmnopqrstuvwxyz!";
    for (int32_t count : {0, 1, 31, 32, 37}) {
        JavaHandle *array = javaNewByteArray(count, bytes);
        EXPECT_EQ(javaArrayLength(array), static_cast<uint32_t>(count)) << "byte[" << count << "]";
        EXPECT_EQ(memcmp(javaArrayBody(array), bytes, count), 0) << "byte[" << count << "]";
    }
    JavaHandle *strings = javaNewStringArray({"a", nullptr, "c"});
    ASSERT_EQ(javaArrayLength(strings), 3u);
    JavaHandle **elements = static_cast<JavaHandle **>(javaArrayBody(strings));
    EXPECT_EQ(javaStringText(elements[0]), "a");
    EXPECT_EQ(elements[1], nullptr);
    EXPECT_EQ(javaStringText(elements[2]), "c");
}
