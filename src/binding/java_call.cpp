// The single path by which native code calls a Java method.
#include "binding/conversions.h"

/* callJavaMethod */
int32_t callJavaMethod(JavaHandle *object, const char *name, const char *signature,
                       const int32_t *block, int32_t count)
{
    // The interpreter takes the arguments as separate variadic words, so each
    // count gets its own call; a negative count compares as a huge one.
    switch (static_cast<uint32_t>(count)) {
    case 0:
        return execute_java_dynamic_method(nullptr, object, name, signature);
    case 1:
        return execute_java_dynamic_method(nullptr, object, name, signature, block[0]);
    case 2:
        return execute_java_dynamic_method(nullptr, object, name, signature, block[0], block[1]);
    case 3:
        return execute_java_dynamic_method(nullptr, object, name, signature, block[0], block[1], block[2]);
    case 4:
        return execute_java_dynamic_method(nullptr, object, name, signature, block[0], block[1], block[2],
                                           block[3]);
    case 5:
        return execute_java_dynamic_method(nullptr, object, name, signature, block[0], block[1], block[2],
                                           block[3], block[4]);
    default:
        return -1;
    }
}
