// One revision of a PDF as plain values: every object by number, references kept as
// references, so two revisions can be compared object by object without MuPDF.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::pdf {

struct ObjectEntry;

struct ObjectValue {
    enum class Kind { kNull, kBool, kNumber, kName, kString, kArray, kDict, kRef };
    Kind kind = Kind::kNull;
    // A bool's "true" or "false", a number in one canonical form (595 and 595.0 are alike),
    // a name without its slash, a string's bytes.
    std::string text;
    int ref = 0;  // the object number of a reference
    std::vector<ObjectValue> items;
    std::vector<ObjectEntry> entries;  // a dictionary's, sorted by key

    bool operator==(const ObjectValue& other) const;
    // A dictionary's entry, or null when absent (or this is no dictionary).
    const ObjectValue* get(std::string_view key) const;
    bool is_name(std::string_view name) const { return kind == Kind::kName && text == name; }
};

struct ObjectEntry {
    std::string key;
    ObjectValue value;
    bool operator==(const ObjectEntry& other) const {
        return key == other.key && value == other.value;
    }
};

struct RevisionObject {
    ObjectValue value;
    bool stream = false;
    std::string stream_sha256;  // of the stream's raw (still encoded) bytes

    bool operator==(const RevisionObject& other) const {
        return stream == other.stream && stream_sha256 == other.stream_sha256 &&
               value == other.value;
    }
};

struct Revision {
    ObjectValue trailer;
    // Object streams and cross-reference streams are left out: they only carry the objects.
    std::map<int, RevisionObject> objects;
    bool repaired = false;  // MuPDF had to rebuild the cross-reference table

    const RevisionObject* object(int number) const;
    // The value itself, or the object a reference names (null when it names nothing).
    const ObjectValue* resolve(const ObjectValue* value) const;
};

// The document the bytes describe as of their end: a file's first bytes up to one "%%EOF"
// are the revision saved there. Throws PdfError when MuPDF cannot read them, or kTooLarge
// beyond the limits.
Revision read_revision(std::string_view bytes);

// A text string's bytes (PDFDocEncoding or UTF-16 with its mark) as UTF-8.
std::string text_string_utf8(std::string_view bytes);

}  // namespace kestrova::pdf
