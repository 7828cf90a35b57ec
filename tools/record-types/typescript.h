#pragma once
// TypeScript declarations of records, written from their field tables as the records write
// their JSON: every key present, null where an optional field has no value, decimals as text.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/record.h"

namespace kestrova::record_types {

struct RecordEntry {
    std::string name;
    const void* identity = nullptr;
    std::vector<FieldDescription> fields;
};

template <Record R>
RecordEntry entry(std::string name) {
    return {std::move(name), &R::schema(), R::schema().describe()};
}

// Thrown when a record refers to one the list does not name, or a name is given twice.
class IncompleteList : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The declarations of `records`, in their order, under `header` (comment lines without "// ").
std::string typescript(const std::vector<RecordEntry>& records,
                       const std::vector<std::string>& header);

}  // namespace kestrova::record_types
