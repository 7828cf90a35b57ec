#pragma once
// What the revisions saved after a signature changed, object by object, judged against what
// signing workflows add: a later signature, a document time-stamp, validation data, and (as
// the document's permissions allow) form values with their appearances, or annotations.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "services/pdf/pdf_revision.h"

namespace kestrova::forensics::revisions {

// The changes a signed revision allows after it: DocMDP /P of its certification signature,
// or, with none, everything signing workflows do.
enum class Permits {
    kValidationData = 1,   // validation data and document time-stamps only
    kFormsAndSigning = 2,  // also filling in forms and signing
    kAnnotations = 3,      // also adding, changing and removing annotations
};

Permits permits_of(const pdf::Revision& signed_revision);

// What changed after a signed revision, in words.
struct Review {
    // The first change that the permissions do not allow ("the appearance of field
    // 'Signature1' was replaced after signing"); none when every change is allowed.
    std::optional<std::string> refused;
    // The first allowed change that alters what the document shows (a form filled in, an
    // annotation): it breaks no signature, yet no signer vouches for it.
    std::optional<std::string> unvouched;
};

Review review_changes(const pdf::Revision& signed_revision, const pdf::Revision& later,
                      Permits permits);

// The revisions of one file, read once each.
class History {
  public:
    explicit History(std::string_view bytes) : bytes_(bytes) {}
    // The changes of every revision saved after the one ending at `signed_end`: the first that
    // revision does not allow, and the first allowed one the file as it stands shows. With
    // `validation_only`, only validation data and time-stamps are allowed. Revisions that
    // cannot be read are refused with a text that says so.
    Review review_after(size_t signed_end, bool validation_only = false);

  private:
    // The revision of the first `end` bytes; null when MuPDF cannot read it.
    const pdf::Revision* revision(size_t end);

    std::string_view bytes_;
    std::map<size_t, std::optional<pdf::Revision>> read_;
};

}  // namespace kestrova::forensics::revisions
