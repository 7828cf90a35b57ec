/*
 * Describes the integrity certificate request field by field; statements and output_path are
 * marked req(), while verifications and language are not, the latter having "en" as its default.
 */
#include "models/export_records.h"

namespace kestrova {

const Schema<IntegrityCertificateRequest>& IntegrityCertificateRequest::schema() {
    using T = IntegrityCertificateRequest;
    static const Schema<T> s = Schema<T>()
                                   .field("statements", &T::statements, req())
                                   .field("verifications", &T::verifications)
                                   .field("output_path", &T::output_path, req())
                                   .field("language", &T::language);
    return s;
}

}  // namespace kestrova
