#include "core/json_fast.h"

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <type_traits>

namespace kestrova {
namespace {

using Element = simdjson::dom::element;

static_assert(sizeof(Element) <= 16 && std::is_trivially_copyable_v<Element>);

Element element_of(const unsigned char* raw) {
    Element e;
    std::memcpy(static_cast<void*>(&e), raw, sizeof e);
    return e;
}

}  // namespace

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
                o[std::string(key)] = value.to_json();
            });
            return o;
        }
    }
    return nullptr;
}

struct FastParser {
    simdjson::dom::parser parser;
};

namespace {

// Idle parsers kept: the pages send one case at a time, now and then two at once.
constexpr size_t kKeptParsers = 2;

}  // namespace

FastDocument::FastDocument(std::unique_ptr<FastParser> parser, FastParsers* home)
    : parser_(std::move(parser)), home_(home) {}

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
    if (p.parse(text.data(), text.size(), !padded).get(root)) return nullptr;
    std::memcpy(doc->root_.raw_, static_cast<const void*>(&root), sizeof root);
    return doc;
}

FastParsers::FastParsers() = default;
FastParsers::~FastParsers() = default;

std::unique_ptr<FastDocument> FastParsers::parse(const std::string& text) {
    std::unique_ptr<FastParser> parser;
    {
        std::lock_guard lock(m_);
        if (!idle_.empty()) {
            parser = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!parser) parser = std::make_unique<FastParser>();
    return FastDocument::parse_with(std::move(parser), text, this);
}

void FastParsers::give_back(std::unique_ptr<FastParser> parser) {
    std::lock_guard lock(m_);
    if (idle_.size() < kKeptParsers) idle_.push_back(std::move(parser));
}

void FastParsers::release() {
    std::vector<std::unique_ptr<FastParser>> gone;
    std::lock_guard lock(m_);
    gone.swap(idle_);
}

}  // namespace kestrova
