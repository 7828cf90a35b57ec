/*
 * Turns a PDF held in memory into plain values that outlive the MuPDF document they came from.
 * read_revision opens the bytes and walks the object numbers; each object is loaded, converted by
 * plain, hashed if it has a stream, and its MuPDF handles are dropped before the next. References
 * stay numbers during the conversion, so cycles between objects cannot trap the recursion, and
 * Revision::resolve follows them later on request. An unreadable object is left out, while running
 * out of memory or passing a limit ends the whole read.
 */
#include "services/pdf/pdf_revision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/digest.h"
#include "services/pdf/pdf_context.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::pdf {

using detail::context;
using detail::raise_caught;

namespace {

// Far more objects than a statement holds; beyond it a file is refused, not compared.
constexpr int kMaxObjects = 500000;
// Nesting deeper than any real document; bounds the recursion on hostile input.
constexpr int kMaxDepth = 64;
// Integral reals below this are written as integers, so 595.0 equals 595.
constexpr double kIntegralBound = 1e15;

// Gives equal numbers equal text: 595.0 becomes 595, -0.0 becomes 0 and 0.5 stays 0.5. Other reals
// keep nine significant digits, so differences beyond those vanish.
std::string number_text(fz_context* ctx, pdf_obj* obj) {
    if (pdf_is_int(ctx, obj)) return std::to_string(pdf_to_int64(ctx, obj));
    const double v = pdf_to_real(ctx, obj);
    // The bound also keeps the cast within the range of long long.
    if (std::floor(v) == v && std::fabs(v) < kIntegralBound)
        return std::to_string(static_cast<long long>(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// A direct object (or a reference) as a plain value. The object is never resolved, so
// MuPDF raises nothing here.
ObjectValue plain(fz_context* ctx, pdf_obj* obj, int depth) {
    // The root has depth 0, so 64 levels below it are accepted and the 65th throws.
    if (depth > kMaxDepth) throw PdfError(ErrorCode::kTooLarge, "PDF objects nested too deeply");
    ObjectValue v;
    using Kind = ObjectValue::Kind;
    if (obj == nullptr) return v;
    // Must be tested first: MuPDF's other type tests look through a reference, which would copy
    // the target in here and could recurse round a cycle.
    if (pdf_is_indirect(ctx, obj)) {
        v.kind = Kind::kRef;
        v.ref = pdf_to_num(ctx, obj);
    } else if (pdf_is_bool(ctx, obj)) {
        v.kind = Kind::kBool;
        v.text = pdf_to_bool(ctx, obj) ? "true" : "false";
    } else if (pdf_is_number(ctx, obj)) {
        v.kind = Kind::kNumber;
        v.text = number_text(ctx, obj);
    } else if (pdf_is_name(ctx, obj)) {
        v.kind = Kind::kName;
        v.text = pdf_to_name(ctx, obj);
    } else if (pdf_is_string(ctx, obj)) {
        v.kind = Kind::kString;
        // Copied by length, since a PDF string may contain zero bytes.
        v.text.assign(pdf_to_str_buf(ctx, obj), pdf_to_str_len(ctx, obj));
    } else if (pdf_is_array(ctx, obj)) {
        v.kind = Kind::kArray;
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i)
            v.items.push_back(plain(ctx, pdf_array_get(ctx, obj, i), depth + 1));
    } else if (pdf_is_dict(ctx, obj)) {
        v.kind = Kind::kDict;
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, obj, i);
            if (!pdf_is_name(ctx, key)) continue;
            v.entries.push_back(ObjectEntry{pdf_to_name(ctx, key),
                                            plain(ctx, pdf_dict_get_val(ctx, obj, i), depth + 1)});
        }
        // Key order means nothing in a PDF dictionary, but operator== compares entries in
        // sequence; sorting makes dictionaries written in different orders equal.
        std::sort(v.entries.begin(), v.entries.end(),
                  [](const ObjectEntry& x, const ObjectEntry& y) { return x.key < y.key; });
    }
    return v;
}

// Drops the document on every way out of read_revision, exceptions included.
struct DocFree {
    void operator()(pdf_document* doc) const { pdf_drop_document(context(), doc); }
};
using DocPtr = std::unique_ptr<pdf_document, DocFree>;

DocPtr open_bytes(fz_context* ctx, std::string_view bytes) {
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        // The stream reads the caller's bytes in place, so they must outlive the document. The
        // document holds its own reference to the stream, which is why ours can be dropped below.
        stream =
            fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed) raise_caught(ctx, ErrorCode::kCorrupt, "Cannot open the PDF revision");
    return DocPtr(doc);
}

// Object `num` loaded and kept (null when free or unreadable), with its raw stream when it
// has one. Unreadable objects are absent alike in every revision that cannot read them.
pdf_obj* load(fz_context* ctx, pdf_document* doc, int num, fz_buffer** raw) {
    pdf_obj* obj = nullptr;
    *raw = nullptr;
    fz_var(obj);
    fz_try(ctx) {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        // 'n' is an object stored directly in the file, 'o' one packed in an object stream; other
        // entries give null.
        if (entry->type == 'n' || entry->type == 'o') {
            obj = pdf_load_object(ctx, doc, num);
            if (pdf_obj_num_is_stream(ctx, doc, num))
                *raw = pdf_load_raw_stream_number(ctx, doc, num);
        }
    }
    fz_catch(ctx) {
        // Lack of memory must not pass for an absent object, or a comparison would report a
        // difference that is not in the file.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) {
            pdf_drop_obj(ctx, obj);
            raise_caught(ctx, ErrorCode::kTooLarge, "Cannot read the PDF revision");
        }
        // Also reached when only the stream failed to load: the object then counts as absent as a
        // whole, and raw is still null.
        pdf_drop_obj(ctx, obj);
        obj = nullptr;
    }
    return obj;
}

// Matches a Type written directly as a name; one given as a reference is not followed.
bool carrier(const ObjectValue& v) {
    const ObjectValue* type = v.get("Type");
    return type != nullptr && (type->is_name("ObjStm") || type->is_name("XRef"));
}

}  // namespace

bool ObjectValue::operator==(const ObjectValue& other) const {
    return kind == other.kind && text == other.text && ref == other.ref && items == other.items &&
           entries == other.entries;
}

const ObjectValue* ObjectValue::get(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

const RevisionObject* Revision::object(int number) const {
    const auto it = objects.find(number);
    return it == objects.end() ? nullptr : &it->second;
}

// Follows one step only: if the object found is itself a reference, that reference is returned.
// The pointer is into this Revision or is the one passed in.
const ObjectValue* Revision::resolve(const ObjectValue* value) const {
    if (value == nullptr || value->kind != ObjectValue::Kind::kRef) return value;
    const RevisionObject* o = object(value->ref);
    return o == nullptr ? nullptr : &o->value;
}

Revision read_revision(std::string_view bytes) {
    fz_context* ctx = context();
    const DocPtr doc = open_bytes(ctx, bytes);
    Revision rev;
    const int count = pdf_xref_len(ctx, doc.get());
    if (count > kMaxObjects) throw PdfError(ErrorCode::kTooLarge, "Too many PDF objects");
    // Object 0 heads the free list, so counting starts at 1; a table of length 10 gives objects 1
    // to 9.
    for (int num = 1; num < count; ++num) {
        // Checked before loading, while no object or buffer is held that a throw would leak.
        detail::check_time_limit("Reading the PDF revision");
        fz_buffer* raw = nullptr;
        pdf_obj* obj = load(ctx, doc.get(), num, &raw);
        if (obj == nullptr) continue;
        RevisionObject o;
        // The conversion and the hash can throw, and both handles are raw pointers, so they are
        // released by hand here.
        try {
            o.value = plain(ctx, obj, 0);
            if (raw != nullptr) {
                unsigned char* data = nullptr;
                const size_t len = fz_buffer_storage(ctx, raw, &data);
                o.stream = true;
                o.stream_sha256 = sha256_hex({reinterpret_cast<const char*>(data), len});
            }
        } catch (...) {
            pdf_drop_obj(ctx, obj);
            fz_drop_buffer(ctx, raw);
            throw;
        }
        pdf_drop_obj(ctx, obj);
        fz_drop_buffer(ctx, raw);
        // A reference to a missing object means null in PDF, so an object that is null is left out
        // just like a free one.
        if (o.value.kind == ObjectValue::Kind::kNull || carrier(o.value)) continue;
        rev.objects.emplace(num, std::move(o));
    }
    rev.trailer = plain(ctx, pdf_trailer(ctx, doc.get()), 0);
    // Asked after the loop, because MuPDF may also start a repair while loading objects.
    rev.repaired = pdf_was_repaired(ctx, doc.get()) != 0;
    return rev;
}

// A failed conversion gives an empty string instead of an error.
std::string text_string_utf8(std::string_view bytes) {
    fz_context* ctx = context();
    char* utf8 = nullptr;
    fz_var(utf8);
    fz_try(ctx) {
        utf8 = pdf_new_utf8_from_pdf_string(ctx, bytes.data(), bytes.size());
    }
    fz_catch(ctx) {
        utf8 = nullptr;
    }
    if (utf8 == nullptr) return {};
    std::string out(utf8);
    fz_free(ctx, utf8);
    return out;
}

}  // namespace kestrova::pdf
