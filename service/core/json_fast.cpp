/*
 * Parses JSON text with simdjson and hands its values out as a Scalar, a Json tree or compact
 * text. A FastValue is a bare reference into its parser's buffers, and so are the strings it
 * gives, so both end with the parser or its next parse. FastDocument owns its parser for that
 * reason and on destruction returns it to the FastParsers that lent it; FastTextReader keeps one
 * parser and overwrites its buffers on each read. Text that simdjson refuses comes back as null.
 */
#include "core/json_fast.h"

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <type_traits>

#include "core/record.h"

namespace kestrova {
namespace {

using Element = simdjson::dom::element;

// The header keeps an element as 16 raw bytes and so need not include simdjson. If another
// simdjson release makes the element larger or not copyable by memcpy, the build stops here.
static_assert(sizeof(Element) <= 16 && std::is_trivially_copyable_v<Element>);

Element element_of(const unsigned char* raw) {
    Element e;
    std::memcpy(static_cast<void*>(&e), raw, sizeof e);
    return e;
}

}  // namespace

// For a string, text points into j, so the result must not outlive j or a change to it. Arrays and
// objects give just their kind.
Scalar scalar_of(const Json& j) {
    Scalar s;
    switch (j.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return s;
        case Json::value_t::boolean:
            s.kind = Scalar::Kind::kBool;
            s.boolean = j.get<bool>();
            return s;
        case Json::value_t::number_integer:
            s.kind = Scalar::Kind::kInt;
            s.integer = j.get<int64_t>();
            return s;
        case Json::value_t::number_unsigned: {
            const uint64_t u = j.get<uint64_t>();
            // The library's parser stores 5 as unsigned while code may build it as signed; both
            // end as kInt 5. 9223372036854775808, one above the int64 maximum, stays kUnsigned.
            if (u <= uint64_t(std::numeric_limits<int64_t>::max())) {
                s.kind = Scalar::Kind::kInt;
                s.integer = static_cast<int64_t>(u);
            } else {
                s.kind = Scalar::Kind::kUnsigned;
                s.unsigned_integer = u;
            }
            return s;
        }
        case Json::value_t::number_float:
            s.kind = Scalar::Kind::kFloat;
            s.number = j.get<double>();
            return s;
        case Json::value_t::string:
            s.kind = Scalar::Kind::kString;
            s.text = j.get_ref<const std::string&>();
            return s;
        case Json::value_t::array:
            s.kind = Scalar::Kind::kArray;
            return s;
        case Json::value_t::object:
            s.kind = Scalar::Kind::kObject;
            return s;
        case Json::value_t::binary:
            return s;
    }
    return s;
}

// Needs no folding of unsigned values as in scalar_of, because simdjson reports UINT64 just for
// integers above the int64 range. The value_unsafe calls skip an error check that the type in each
// case has already settled.
Scalar FastValue::scalar() const {
    const Element e = element_of(raw_);
    Scalar s;
    switch (e.type()) {
        case simdjson::dom::element_type::NULL_VALUE:
            return s;
        case simdjson::dom::element_type::BOOL:
            s.kind = Scalar::Kind::kBool;
            s.boolean = e.get_bool().value_unsafe();
            return s;
        case simdjson::dom::element_type::INT64:
            s.kind = Scalar::Kind::kInt;
            s.integer = e.get_int64().value_unsafe();
            return s;
        case simdjson::dom::element_type::UINT64:
            s.kind = Scalar::Kind::kUnsigned;
            s.unsigned_integer = e.get_uint64().value_unsafe();
            return s;
        case simdjson::dom::element_type::DOUBLE:
            s.kind = Scalar::Kind::kFloat;
            s.number = e.get_double().value_unsafe();
            return s;
        case simdjson::dom::element_type::STRING:
            s.kind = Scalar::Kind::kString;
            s.text = e.get_string().value_unsafe();
            return s;
        case simdjson::dom::element_type::ARRAY:
            s.kind = Scalar::Kind::kArray;
            return s;
        case simdjson::dom::element_type::OBJECT:
            s.kind = Scalar::Kind::kObject;
            return s;
    }
    return s;
}

size_t FastValue::size() const {
    simdjson::dom::array items;
    if (element_of(raw_).get_array().get(items)) return 0;
    return items.size();
}

// The function pointer and context let the templates in json_value pass any callable while
// simdjson stays out of the header. One item object is reused for all calls, so a callback that
// keeps it must copy it. A value that is no array gives no calls.
void FastValue::for_each_item(void* context, void (*fn)(void*, const FastValue&, size_t)) const {
    simdjson::dom::array items;
    if (element_of(raw_).get_array().get(items)) return;
    size_t i = 0;
    FastValue item;
    for (Element child : items) {
        std::memcpy(item.raw_, static_cast<const void*>(&child), sizeof child);
        fn(context, item, i++);
    }
}

void FastValue::for_each_member(void* context,
                                void (*fn)(void*, std::string_view, const FastValue&)) const {
    simdjson::dom::object members;
    if (element_of(raw_).get_object().get(members)) return;
    FastValue value;
    for (const simdjson::dom::key_value_pair member : members) {
        std::memcpy(value.raw_, static_cast<const void*>(&member.value), sizeof member.value);
        fn(context, member.key, value);
    }
}

// Recurses once per level through the callbacks; the depth limit set on the parser bounds it.
Json FastValue::to_json() const {
    const Scalar s = scalar();
    switch (s.kind) {
        case Scalar::Kind::kNull:
            return nullptr;
        case Scalar::Kind::kBool:
            return s.boolean;
        case Scalar::Kind::kInt:
            // A tree built by the JSON parser holds a non-negative integer as unsigned.
            if (s.integer >= 0) return static_cast<uint64_t>(s.integer);
            return s.integer;
        case Scalar::Kind::kUnsigned:
            return s.unsigned_integer;
        case Scalar::Kind::kFloat:
            return s.number;
        case Scalar::Kind::kString:
            return std::string(s.text);
        case Scalar::Kind::kArray: {
            Json a = Json::array();
            json_value::for_each_item(
                *this, [&](const FastValue& item, size_t) { a.push_back(item.to_json()); });
            return a;
        }
        case Scalar::Kind::kObject: {
            // A key given twice keeps its first place and its last value, as the parser does.
            Json o = Json::object();
            json_value::for_each_member(*this, [&](std::string_view key, const FastValue& value) {
                // For {"a":1,"b":2,"a":3} the second a finds the existing entry, giving
                // {"a":3,"b":2}.
                o[std::string(key)] = value.to_json();
            });
            return o;
        }
    }
    return nullptr;
}

namespace {

void append_value(std::string& out, const FastValue& v);

using Members = std::vector<std::pair<std::string_view, FastValue>>;

// True when no two members share a key. Keys are told apart by their length and three of
// their bytes first, so the full comparison runs only for keys that are likely the same.
bool distinct_keys(const Members& members) {
    std::vector<uint64_t> marks(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string_view k = members[i].first;
        // For the key name: length 4, then n, m (index 2) and e, giving 0x046E6D65. An empty key
        // gets 0, which no other key can have as its length is at least 1. The casts keep bytes of
        // 0x80 and above from being sign-extended over the rest.
        const uint64_t mark =
            k.empty() ? 0
                      : (uint64_t(k.size()) << 24) | (uint64_t(uint8_t(k.front())) << 16) |
                            (uint64_t(uint8_t(k[k.size() / 2])) << 8) | uint8_t(k.back());
        for (size_t j = 0; j < i; ++j)
            if (marks[j] == mark && members[j].first == k) return false;
        marks[i] = mark;
    }
    return true;
}

void append_object(std::string& out, const FastValue& v) {
    Members members;
    // A key given twice: the tree decides which place and value it keeps.
    if (!v.distinct_members(members)) {
        append_compact(out, v.to_json());
        return;
    }
    out += '{';
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        append_compact_string(out, members[i].first);
        out += ':';
        append_value(out, members[i].second);
    }
    out += '}';
}

// Has to give the bytes append_compact gives for the tree, so it uses the same number and string
// writers; a change to one belongs in the other too.
void append_value(std::string& out, const FastValue& v) {
    const Scalar s = v.scalar();
    switch (s.kind) {
        case Scalar::Kind::kNull:
            out += "null";
            return;
        case Scalar::Kind::kBool:
            out += s.boolean ? "true" : "false";
            return;
        case Scalar::Kind::kInt:
            record_detail::write_integer(s.integer, out);
            return;
        case Scalar::Kind::kUnsigned:
            record_detail::write_integer(s.unsigned_integer, out);
            return;
        case Scalar::Kind::kFloat:
            append_compact_double(out, s.number);
            return;
        case Scalar::Kind::kString:
            append_compact_string(out, s.text);
            return;
        case Scalar::Kind::kArray:
            out += '[';
            json_value::for_each_item(v, [&](const FastValue& item, size_t i) {
                if (i) out += ',';
                append_value(out, item);
            });
            out += ']';
            return;
        case Scalar::Kind::kObject:
            append_object(out, v);
            return;
    }
}

}  // namespace

bool FastValue::distinct_members(Members& out) const {
    out.clear();
    // Tested first, as a non-object yields no members and the empty list would pass as distinct.
    // An empty object does return true. After a false for a shared key, out still holds all
    // members, repeats included.
    if (scalar().kind != Scalar::Kind::kObject) return false;
    json_value::for_each_member(
        *this, [&](std::string_view key, const FastValue& value) { out.emplace_back(key, value); });
    return distinct_keys(out);
}

void FastValue::append_compact(std::string& out) const {
    append_value(out, *this);
}

struct FastParser {
    simdjson::dom::parser parser;
};

FastTextReader::FastTextReader() : parser_(std::make_unique<FastParser>()) {}
// Defined here, where FastParser is complete, because the unique_ptr has to be able to delete it;
// the same holds for FastParsers below.
FastTextReader::~FastTextReader() = default;

const FastValue* FastTextReader::read(std::string_view text) {
    // Copied into a buffer with simdjson's padding, so the parser reads it in place.
    buffer_.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    buffer_.assign(text);
    simdjson::dom::parser& p = parser_->parser;
    // True on the first read, as a new parser has simdjson's default depth. Later reads skip this:
    // parse itself grows the buffers for a longer text and keeps the limit.
    if (p.max_depth() != kMaxJsonDepth && p.allocate(text.size(), kMaxJsonDepth)) return nullptr;
    Element root;
    // The buffers are overwritten from here, so a value from an earlier read is gone even when
    // this one returns null.
    if (p.parse(buffer_.data(), buffer_.size(), false).get(root)) return nullptr;
    std::memcpy(value_.raw_, static_cast<const void*>(&root), sizeof root);
    return &value_;
}

namespace {

// Idle parsers kept: the pages send one case at a time, now and then two at once.
constexpr size_t kKeptParsers = 2;

}  // namespace

FastDocument::FastDocument(std::unique_ptr<FastParser> parser, FastParsers* home)
    : parser_(std::move(parser)), home_(home) {}

// Also runs when parse_with gives up, so a refused body does not cost the pool its parser. home_
// is a bare pointer: the FastParsers must outlive its documents.
FastDocument::~FastDocument() {
    if (home_) home_->give_back(std::move(parser_));
}

size_t FastDocument::padding() {
    return simdjson::SIMDJSON_PADDING;
}

std::unique_ptr<FastDocument> FastDocument::parse(const std::string& text) {
    return parse_with(std::make_unique<FastParser>(), text, nullptr);
}

std::unique_ptr<FastDocument> FastDocument::parse_with(std::unique_ptr<FastParser> parser,
                                                       const std::string& text, FastParsers* home) {
    std::unique_ptr<FastDocument> doc(new FastDocument(std::move(parser), home));
    simdjson::dom::parser& p = doc->parser_->parser;
    // Its own depth limit takes the place of a scan of the body for the nesting: what simdjson
    // takes within kMaxJsonDepth nests no deeper than that. A kept parser large enough keeps
    // its buffers.
    if ((p.capacity() < text.size() || p.max_depth() != kMaxJsonDepth) &&
        p.allocate(text.size(), kMaxJsonDepth))
        return nullptr;
    // In place when the buffer has room for the padding, else simdjson copies it once.
    const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
    Element root;
    // A true last argument makes simdjson copy the text into a padded buffer first. Strings and
    // numbers end up in the parser's buffers, so text itself is not needed once this returns.
    if (p.parse(text.data(), text.size(), !padded).get(root)) return nullptr;
    // The element points into the parser, which lives on the heap behind parser_ and keeps its
    // address when doc is moved to the caller.
    std::memcpy(doc->root_.raw_, static_cast<const void*>(&root), sizeof root);
    return doc;
}

FastParsers::FastParsers() = default;
FastParsers::~FastParsers() = default;

std::unique_ptr<FastDocument> FastParsers::parse(const std::string& text) {
    std::unique_ptr<FastParser> parser;
    {
        // Held just to take a parser; the parse runs without the lock, so two bodies can be parsed
        // at once.
        std::lock_guard lock(m_);
        if (!idle_.empty()) {
            parser = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!parser) parser = std::make_unique<FastParser>();
    return FastDocument::parse_with(std::move(parser), text, this);
}

// A parser beyond kKeptParsers is not stored and is freed with the parameter.
void FastParsers::give_back(std::unique_ptr<FastParser> parser) {
    std::lock_guard lock(m_);
    if (idle_.size() < kKeptParsers) idle_.push_back(std::move(parser));
}

void FastParsers::release() {
    // Declared before the lock so that it is destroyed after it: the buffers are freed with the
    // mutex already released. Parsers lent out are not touched and come back through give_back.
    std::vector<std::unique_ptr<FastParser>> gone;
    std::lock_guard lock(m_);
    gone.swap(idle_);
}

}  // namespace kestrova
