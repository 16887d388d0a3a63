// A small reader of JSON documents, for checking the structure of what the
// host prints with --json.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
    enum Kind { Null, Boolean, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;                                        // a String, \u escapes below 256 as bytes
    std::vector<JsonValue> items;                            // an Array
    std::vector<std::pair<std::string, JsonValue>> members;  // an Object, in document order

    // The member of an object with that name, or null.
    const JsonValue *member(const std::string &name) const;
};

// False unless the whole text is one JSON value (surrounding spaces aside).
bool parseJson(const std::string &text, JsonValue *value);
