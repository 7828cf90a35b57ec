#include "models/parse_records.h"

namespace kestrova {

const Schema<LayoutRequest>& LayoutRequest::schema() {
    using T = LayoutRequest;
    static const Schema<T> s = Schema<T>()
                                   .field("file_path", &T::file_path, req())
                                   .field("pdf_password", &T::pdf_password);
    return s;
}

}  // namespace kestrova
