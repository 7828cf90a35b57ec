/*
 * Ties the JSON keys of three request bodies to their members and marks which keys must be
 * present. Each schema is a function-local static, built on the first call and handed out by
 * reference afterwards.
 */
#include "models/parse_records.h"

namespace kestrova {

const Schema<LayoutRequest>& LayoutRequest::schema() {
    using T = LayoutRequest;
    static const Schema<T> s = Schema<T>()
                                   .field("file_path", &T::file_path, req())
                                   .field("pdf_password", &T::pdf_password)
                                   .field("first_page", &T::first_page)
                                   .field("last_page", &T::last_page);
    return s;
}

// Only file_hash is required. A correction that is not sent stays nullopt, so the receiver can
// tell a field left alone from one sent with text.
const Schema<UpdateProfileMetadataRequest>& UpdateProfileMetadataRequest::schema() {
    using T = UpdateProfileMetadataRequest;
    static const Schema<T> s = Schema<T>()
                                   .field("file_hash", &T::file_hash, req())
                                   .field("bank_name", &T::bank_name)
                                   .field("bic", &T::bic)
                                   .field("account_number", &T::account_number)
                                   .field("account_holder", &T::account_holder)
                                   .field("auth_token", &T::auth_token);
    return s;
}

// Both keys are required, so a confirmation has to carry its metadata along with the hash.
const Schema<RecordConfirmationRequest>& RecordConfirmationRequest::schema() {
    using T = RecordConfirmationRequest;
    static const Schema<T> s =
        Schema<T>().field("file_hash", &T::file_hash, req()).field("metadata", &T::metadata, req());
    return s;
}

}  // namespace kestrova
