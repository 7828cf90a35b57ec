#pragma once
// Reading of the incremental updates that follow a signed revision, on raw bytes.
#include <cstddef>
#include <string_view>

namespace kestrova::forensics::increments {

// True when every byte from `from` to the end belongs to incremental updates that only add
// validation data (a /DSS with its /VRI entries and streams) or a document time-stamp, with
// the catalog, form and pages rewritten only to reference them. Such updates leave what
// the earlier signature sealed as it was; anything else (a changed page, an added
// annotation, stray bytes) makes this false.
bool only_validation_updates(std::string_view bytes, size_t from);

}  // namespace kestrova::forensics::increments
