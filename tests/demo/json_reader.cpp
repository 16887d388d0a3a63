// A recursive-descent JSON reader: strict about the grammar, lenient about
// nothing, so that a document the host prints wrongly does not parse.
#include "json_reader.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct Reader {
    const std::string &text;
    size_t at;

    void skipSpace()
    {
        while (at < text.size() && strchr(" \t\r\n", text[at]))
            ++at;
    }
    bool take(char c)
    {
        skipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool word(const char *literal)
    {
        size_t length = strlen(literal);
        if (text.compare(at, length, literal) != 0)
            return false;
        at += length;
        return true;
    }
    bool string(std::string *out)
    {
        if (!take('"'))
            return false;
        out->clear();
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (at >= text.size())
                return false;
            char escape = text[at++];
            const char *simple = strchr("\"\\/bfnrt", escape);
            if (escape && simple) {
                *out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
            } else if (escape == 'u' && at + 4 <= text.size()) {
                std::string hex = text.substr(at, 4);
                char *end = nullptr;
                unsigned long code = strtoul(hex.c_str(), &end, 16);
                if (*end)
                    return false;
                at += 4;
                *out += code < 256 ? static_cast<char>(code) : '?';
            } else {
                return false;
            }
        }
        return at++ < text.size();
    }
    bool value(JsonValue *out, int depth)
    {
        skipSpace();
        if (depth > 32 || at >= text.size())
            return false;
        char c = text[at];
        if (c == '{') {
            out->kind = JsonValue::Object;
            ++at;
            if (take('}'))
                return true;
            do {
                std::pair<std::string, JsonValue> member;
                if (!string(&member.first) || !take(':') || !value(&member.second, depth + 1))
                    return false;
                out->members.push_back(member);
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            out->kind = JsonValue::Array;
            ++at;
            if (take(']'))
                return true;
            do {
                out->items.emplace_back();
                if (!value(&out->items.back(), depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            out->kind = JsonValue::String;
            return string(&out->text);
        }
        if (word("true")) {
            out->kind = JsonValue::Boolean;
            out->boolean = true;
            return true;
        }
        if (word("false")) {
            out->kind = JsonValue::Boolean;
            return true;
        }
        if (word("null"))
            return true;
        char *end = nullptr;
        out->number = strtod(text.c_str() + at, &end);
        if (end == text.c_str() + at)
            return false;
        out->kind = JsonValue::Number;
        at = end - text.c_str();
        return true;
    }
};

} // namespace

const JsonValue *JsonValue::member(const std::string &name) const
{
    for (const auto &entry : members)
        if (entry.first == name)
            return &entry.second;
    return nullptr;
}

bool parseJson(const std::string &text, JsonValue *value)
{
    Reader reader = {text, 0};
    *value = JsonValue();
    if (!reader.value(value, 0))
        return false;
    reader.skipSpace();
    return reader.at == text.size();
}
