// One revision of a PDF read as plain values, whether its objects stand on their own or inside
// object streams, and each revision of an incrementally updated file as it was saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "services/pdf/pdf_revision.h"
#include "services/pdf/pdf_types.h"
#include "support/raw_pdf.h"
#include "support/report_readers.h"
#include "support/sidecar_process.h"

namespace kestrova::pdf {
namespace {

using namespace kestrova::testing;

std::string form_pdf() {
    RawPdf pdf = text_pages({{"Example Bank N.V.", "Closing balance 1.189,46"}});
    pdf.pages[0].fields = {
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Reference) /Rect [120 725 320 740] "
        "/V (REF-1) >>"};
    return write_raw_pdf(pdf);
}

// The file as qpdf writes it anew with every object it can inside object streams.
std::string in_object_streams(const std::string& pdf) {
    const std::string dir = make_temp_dir("kestrova-rev-");
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    std::ofstream(in, std::ios::binary) << pdf;
    const CommandResult r = run_command({"qpdf", "--object-streams=generate", in, out});
    std::ifstream f(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    if (r.status != 0 || bytes.empty()) ADD_FAILURE() << "qpdf: " << r.output;
    return bytes;
}

// The field's dictionary found through the catalog, as a reader finds it.
const ObjectValue* field_of(const Revision& rev) {
    const ObjectValue* catalog = rev.resolve(rev.trailer.get("Root"));
    if (catalog == nullptr) return nullptr;
    const ObjectValue* form = rev.resolve(catalog->get("AcroForm"));
    if (form == nullptr) return nullptr;
    const ObjectValue* fields = rev.resolve(form->get("Fields"));
    if (fields == nullptr || fields->items.empty()) return nullptr;
    return rev.resolve(&fields->items[0]);
}

TEST(PdfRevision, ObjectsInObjectStreamsReadLikeTheOthers) {
    const std::string classic = form_pdf();
    const std::string packed = in_object_streams(classic);
    ASSERT_NE(packed.find("/ObjStm"), std::string::npos);
    for (const std::string* pdf : {&classic, &packed}) {
        const Revision rev = read_revision(*pdf);
        EXPECT_FALSE(rev.repaired);
        const ObjectValue* field = field_of(rev);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(field->get("V"), nullptr);
        EXPECT_EQ(field->get("V")->text, "REF-1");
        EXPECT_TRUE(field->get("FT")->is_name("Tx"));
        EXPECT_EQ(text_string_utf8(field->get("T")->text), "Reference");
        // The carriers of the objects are no objects of the document.
        for (const auto& [num, obj] : rev.objects) {
            const ObjectValue* type = obj.value.get("Type");
            EXPECT_FALSE(type != nullptr && (type->is_name("ObjStm") || type->is_name("XRef")))
                << num;
        }
    }
}

TEST(PdfRevision, EachSavedRevisionReadsAsItWas) {
    const std::string first = form_pdf();
    const int field = [&] {
        const Revision rev = read_revision(first);
        const ObjectValue* catalog = rev.resolve(rev.trailer.get("Root"));
        return rev.resolve(catalog->get("AcroForm"))->get("Fields")->items[0].ref;
    }();
    std::string dict = object_dict(first, field);
    dict.replace(dict.find("(REF-1)"), 7, "(REF-2)");
    const std::string second = append_update(first, {{field, dict}});

    EXPECT_EQ(field_of(read_revision(first))->get("V")->text, "REF-1");
    EXPECT_EQ(field_of(read_revision(second))->get("V")->text, "REF-2");
    // The first revision is the first bytes of the updated file.
    EXPECT_EQ(
        field_of(read_revision(std::string_view(second).substr(0, first.size())))->get("V")->text,
        "REF-1");
}

TEST(PdfRevision, WhatIsNoPdfIsRefused) {
    EXPECT_THROW(read_revision("not a pdf at all"), PdfError);
}

}  // namespace
}  // namespace kestrova::pdf
