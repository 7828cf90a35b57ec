#pragma once
// The reader for large request bodies: simdjson parses the body in place into its tape, and the
// record mechanism reads its records straight from it (core/record.h), with no JSON tree in
// between. What a value is, as the record readers see it, comes from scalar_of() for either
// kind of value, so both readers apply one set of rules.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace kestrova {

// One value as the record readers see it. Integers that fit int64 are kInt whichever way the
// parser stored them; kUnsigned holds only those above it.
struct Scalar {
    enum class Kind { kNull, kBool, kInt, kUnsigned, kFloat, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    int64_t integer = 0;
    uint64_t unsigned_integer = 0;
    double number = 0;
    std::string_view text;  // a string's bytes, valid while the document lives

    bool is_number() const {
        return kind == Kind::kInt || kind == Kind::kUnsigned || kind == Kind::kFloat;
    }
};

Scalar scalar_of(const Json& j);

// A value inside a FastDocument, valid while the document lives.
class FastValue {
  public:
    FastValue() = default;

    Scalar scalar() const;
    size_t size() const;  // items of an array
    // Calls fn(context, item, index) for each item of an array.
    void for_each_item(void* context, void (*fn)(void*, const FastValue&, size_t)) const;
    // Calls fn(context, key, value) for each member of an object, in the body's order.
    void for_each_member(void* context,
                         void (*fn)(void*, std::string_view, const FastValue&)) const;
    // The value as a JSON tree, as parse_json would have built it.
    Json to_json() const;
    // Appends what dump_compact(to_json()) gives, without building the tree.
    void append_compact(std::string& out) const;
    // The members of an object, in the text's order, into `out` (cleared first); false when
    // it is no object or two members share a key (which the tree holds once).
    bool distinct_members(std::vector<std::pair<std::string_view, FastValue>>& out) const;

  private:
    friend class FastDocument;
    friend class FastTextReader;
    // simdjson's element, which is a reference into the parser's tape.
    alignas(8) unsigned char raw_[16] = {};
};

struct FastParser;
class FastParsers;

class FastDocument {
  public:
    ~FastDocument();
    FastDocument(const FastDocument&) = delete;
    FastDocument& operator=(const FastDocument&) = delete;

    // Parses `text`, in place when its buffer has simdjson's padding beyond its size; null when
    // simdjson refuses it (broken JSON, or a number it does not take, such as an integer
    // beyond 64 bits), and the caller reads it the ordinary way.
    static std::unique_ptr<FastDocument> parse(const std::string& text);
    // The padding a buffer needs beyond its text to be parsed in place.
    static size_t padding();

    const FastValue& root() const { return root_; }

  private:
    friend class FastParsers;
    explicit FastDocument(std::unique_ptr<FastParser> parser, FastParsers* home);
    static std::unique_ptr<FastDocument> parse_with(std::unique_ptr<FastParser> parser,
                                                    const std::string& text, FastParsers* home);
    std::unique_ptr<FastParser> parser_;
    FastParsers* home_ = nullptr;  // where the parser goes back to, if anywhere
    FastValue root_;
};

// Many small texts read one after another (the stored JSON of each row of a table) with one
// parser and one padded buffer: the value read lives until the next read.
class FastTextReader {
  public:
    FastTextReader();
    ~FastTextReader();
    FastTextReader(const FastTextReader&) = delete;
    FastTextReader& operator=(const FastTextReader&) = delete;

    // Null when simdjson refuses the text (see FastDocument::parse).
    const FastValue* read(std::string_view text);

  private:
    std::unique_ptr<FastParser> parser_;
    std::string buffer_;
    FastValue value_;
};

// Parsers kept from one large body to the next. A parser's buffers are sized from the body
// (its tape alone eight bytes for each byte of body), and memory mapped afresh for each body
// costs far more than the parse: a 10,000-line body takes 22 ms with a new parser, 2 ms with
// one whose pages are still mapped. A parser is lent to one document at a time; release()
// hands the idle ones back once the service is quiet.
class FastParsers {
  public:
    FastParsers();
    ~FastParsers();
    FastParsers(const FastParsers&) = delete;
    FastParsers& operator=(const FastParsers&) = delete;

    // As FastDocument::parse, with a kept parser when one is idle.
    std::unique_ptr<FastDocument> parse(const std::string& text);
    void release();

  private:
    friend class FastDocument;
    void give_back(std::unique_ptr<FastParser> parser);

    std::mutex m_;
    std::vector<std::unique_ptr<FastParser>> idle_;
};

// The uniform view of both kinds of value that the record readers use.
namespace json_value {

inline Scalar scalar(const Json& j) {
    return scalar_of(j);
}
inline Scalar scalar(const FastValue& v) {
    return v.scalar();
}
inline size_t size(const Json& j) {
    return j.size();
}
inline size_t size(const FastValue& v) {
    return v.size();
}
template <class F>
void for_each_item(const Json& j, F&& fn) {
    for (size_t i = 0; i < j.size(); ++i)
        fn(j[i], i);
}
template <class F>
void for_each_item(const FastValue& v, F&& fn) {
    v.for_each_item(&fn, [](void* context, const FastValue& item, size_t i) {
        (*static_cast<F*>(context))(item, i);
    });
}
template <class F>
void for_each_member(const Json& j, F&& fn) {
    for (auto it = j.begin(); it != j.end(); ++it)
        fn(std::string_view(it.key()), it.value());
}
template <class F>
void for_each_member(const FastValue& v, F&& fn) {
    v.for_each_member(&fn, [](void* context, std::string_view key, const FastValue& value) {
        (*static_cast<F*>(context))(key, value);
    });
}
inline const Json& to_json(const Json& j) {
    return j;
}
inline Json to_json(const FastValue& v) {
    return v.to_json();
}

}  // namespace json_value

}  // namespace kestrova
