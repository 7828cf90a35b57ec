// The statement anonymiser: its word rules, and real copies checked with poppler and qpdf.
#include "services/forensics/anonymiser.h"

#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>

#include "core/json.h"
#include "core/regex.h"
#include "layout_fixture.h"
#include "pdf_fixtures.h"
#include "services/pdf/pdf_edit.h"
#include "support/report_readers.h"

namespace {

using kestrova::Json;
using kestrova::forensics::anonymise_pdf;
using kestrova::forensics::fake_once;
using kestrova::forensics::fake_word;
using kestrova::forensics::is_safe_word;
using kestrova::forensics::leak_free;
using kestrova::testing::fixture;
using kestrova::testing::read_file;
using kestrova::testing::ScratchDir;

// Only standard output is captured, so warnings that a tool prints on standard error do not mix
// with the text being searched.
std::string run(const std::vector<std::string>& argv) {
    return kestrova::testing::run_command(argv, kestrova::testing::Streams::stdout_only).output;
}

// The text as a reader of the page would extract it. -layout keeps columns side by side, and the
// final dash sends the result to standard output.
std::string pdftotext(const std::filesystem::path& p) {
    return run({"pdftotext", "-layout", p.string(), "-"});
}

// Rewrites the file with its streams uncompressed and its objects outside object streams. Names in
// metadata, outlines or annotations can then be found by a plain search, which the page text alone
// would not show.
std::string qdf(const std::filesystem::path& p) {
    return run({"qpdf", "--qdf", "--object-streams=disable", p.string(), "-"});
}

// The needle is a regular expression and not literal text: a bar separates alternatives and a dot
// matches any character. One call can therefore look for a whole list of words.
bool contains_ci(const std::string& hay, const std::string& needle) {
    return std::regex_search(hay, std::regex(needle, std::regex::icase));
}

// A kept word appears unchanged in the copy, so each row settles whether some text may be passed
// on. The refused rows matter as much as the kept ones.
TEST(AnonymiserWords, KeepRule) {
    struct Case {
        const char* word;
        bool kept;
    };
    // Dates may be written day first, month first or year first, but 31-13-2024 fits none of
    // these. Amounts need two decimals, so 1.234,56 is kept and 12,5 is not. Brackets and end
    // punctuation do not spoil a word. Around a slash both halves must qualify: Opening/Closing
    // stays, Saldo/Ruben does not.
    const Case cases[] = {
        {"31-12-2024", true},
        {"2024-12-31", true},
        {"12/31/24", true},
        {"(01.02.2024)", true},
        {"31-13-2024", false},
        {"57.03.81.908", false},
        {"1.234,56", true},
        {"-12.50", true},
        {"100.00-", true},
        {"12,5", false},
        {"Saldo:", true},
        {"EUR", true},
        {"Ruben", false},
        {"Opening/Closing", true},
        {"—", true},
        {"NL91ABNA0417164300", false},
        {"relevé", true},
        {"März", true},
        {"Saldo/Ruben", false},
        {"ruben@example.nl", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_safe_word(c.word), c.kept) << c.word;
}

TEST(AnonymiserWords, FakesKeepTheShape) {
    // A fixed seed gives the same random sequence on each run. The tests still check patterns and
    // not exact fakes, so another seed would do as well.
    std::mt19937 rng(7);
    // The IBAN keeps its grouping of 2 letters, 2 digits, 4 letters and 10 digits, which makes the
    // fake as long as the original.
    const kestrova::Regex iban_shape(R"(^[A-Z]{2}[0-9]{2}[A-Z]{4}[0-9]{10}$)");
    const std::string iban = fake_once("NL00BANK0123456789", rng);
    EXPECT_TRUE(iban_shape.full_match(iban)) << iban;
    EXPECT_TRUE(kestrova::Regex(R"(^[A-Z][a-z]{3}$)").full_match(fake_once("Falk", rng)));
    // The capital stays a capital, the accented letter becomes a plain x, the four letters after
    // it stay lower case and the comma is kept.
    const std::string muller = fake_once("Müller,", rng);
    EXPECT_TRUE(kestrova::Regex(R"(^[A-Z]x[a-z]{4},$)").full_match(muller)) << muller;

    // With every one-letter word taken, the sixth try is used anyway.
    std::unordered_set<std::string> all;
    for (char c = 'a'; c <= 'z'; ++c)
        all.insert(std::string(1, c));
    EXPECT_EQ(fake_word("Q", all, rng).size(), 1u);
    // A fake avoids the document's own words when it can.
    std::unordered_set<std::string> most = all;
    // Now k is the one free letter. Six tries may miss it, so the loop accepts either k or a
    // letter that is taken.
    most.erase("k");
    for (int i = 0; i < 3; ++i) {
        const std::string f = fake_word("q", most, rng);
        if (f != "k") {
            EXPECT_EQ(most.count(f), 1u);  // only after six misses
        }
    }
}

// A copy of a generated statement that still carries every place where a name can hide
// outside the page text: Info, XMP, an outline, a text annotation, contents as an array.
std::filesystem::path add_hidden_names(const std::filesystem::path& in,
                                       const std::filesystem::path& out) {
    // MuPDF objects are reference counted. Below, calls ending in _drop hand the caller's
    // reference over, while plain put and push calls take a reference of their own, so the caller
    // must still release its one.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = pdf_open_document(ctx, in.c_str());
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* info = pdf_new_dict(ctx, doc, 2);
    pdf_dict_put_text_string(ctx, info, PDF_NAME(Author), "Ruben Falk");
    pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), "Keizersgracht statement");
    // The dictionary becomes an object of the document, and the trailer takes over the returned
    // reference. The separate reference held in info is released on the next line.
    pdf_dict_put_drop(ctx, trailer, PDF_NAME(Info), pdf_add_object(ctx, doc, info));
    pdf_drop_obj(ctx, info);
    pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
    const char* xmp = "<x:xmpmeta><dc:creator>Ruben Falk</dc:creator></x:xmpmeta>";
    fz_buffer* xb = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(xmp),
                                                   strlen(xmp));
    // The text is added as it is, with no dictionary supplied. The buffer can be dropped once the
    // stream has been added, because the document holds on to it.
    pdf_obj* meta = pdf_add_stream(ctx, doc, xb, nullptr, 0);
    pdf_dict_put_drop(ctx, root, PDF_NAME(Metadata), meta);
    fz_drop_buffer(ctx, xb);
    // The outline has a single entry, so First and Last point to the same item, and the item
    // points back to its parent. All links are set before the outline's reference is handed to the
    // catalogue.
    pdf_obj* outlines = pdf_add_new_dict(ctx, doc, 4);
    pdf_obj* item = pdf_add_new_dict(ctx, doc, 4);
    pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), "Falk household");
    pdf_dict_put(ctx, item, PDF_NAME(Parent), outlines);
    pdf_dict_put(ctx, outlines, PDF_NAME(First), item);
    pdf_dict_put(ctx, outlines, PDF_NAME(Last), item);
    pdf_dict_put_drop(ctx, root, PDF_NAME(Outlines), outlines);
    pdf_drop_obj(ctx, item);
    pdf_page* page = pdf_load_page(ctx, doc, 0);
    pdf_annot* note = pdf_create_annot(ctx, page, PDF_ANNOT_FREE_TEXT);
    pdf_set_annot_rect(ctx, note, fz_make_rect(300, 700, 500, 720));
    pdf_set_annot_contents(ctx, note, "Keizersgracht note");
    pdf_drop_annot(ctx, note);
    pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
    // A page may name one content stream or an array of them. A single stream is wrapped in an
    // array of one, which draws the same page but makes the anonymiser handle the array form.
    // Pushing it takes a reference, so the stream survives when the dictionary entry is replaced.
    if (!pdf_is_array(ctx, contents)) {
        pdf_obj* arr = pdf_new_array(ctx, doc, 1);
        pdf_array_push(ctx, arr, contents);
        pdf_dict_put_drop(ctx, page->obj, PDF_NAME(Contents), arr);
    }
    // The page goes before the document and the document before the context, since each one relies
    // on the next.
    fz_drop_page(ctx, &page->super);
    pdf_write_options opts = pdf_default_write_options;
    pdf_save_document(ctx, doc, out.c_str(), &opts);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return out;
}

// The two input files are generated once and shared by all tests of the suite, so a test must
// write its results under other names and leave the inputs alone.
class AnonymiserFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        // A holder with an address, a private IBAN, names and an e-mail among the rows.
        Json d = Json::parse(R"({"name": "falk", "base": "two_lane_nl",
          "statement": {"bank_name": "ABN AMRO", "account_holder": "Ruben Falk Keizersgracht 123 Amsterdam",
            "iban": "NL91ABNA0417164300",
            "transactions": [
              {"date": "2024-01-02", "description": "Albert Heijn 1021 Utrecht", "amount": "-45.30"},
              {"date": "2024-01-03", "description": "Salaris januari", "continuation": "Werkgever B.V.", "amount": "1234.56"},
              {"date": "2024-01-05", "description": "Overboeking Mira Holt", "continuation": "ruben@example.nl", "amount": "-12.50"},
              {"date": "2024-01-08", "description": "Huur Keizersgracht", "amount": "-750.00"},
              {"date": "2024-01-10", "description": "Eneco Energie", "amount": "-62.20"},
              {"date": "2024-01-14", "description": "Jumbo Supermarkt", "amount": "-23.75"},
              {"date": "2024-01-24", "description": "Ziggo", "amount": "-17.31"}]}})");
        plain_ = new std::filesystem::path(kestrova::testing::generate_layout(dir_->path(), d));
        // The second input is made from the first, so the plain file has to exist by now. Its
        // visible statement is the same; what it adds is the hidden places.
        hidden_ = new std::filesystem::path(add_hidden_names(*plain_, dir_->path() / "hidden.pdf"));
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete hidden_;
        delete dir_;
    }

    static std::filesystem::path write_copy(const std::string& name, const std::string& bytes) {
        return dir_->write(name, bytes);
    }

    // Pointers are used so that the folder and files are made when the suite starts and not during
    // static initialisation of the program.
    static ScratchDir* dir_;
    static std::filesystem::path* plain_;
    static std::filesystem::path* hidden_;
};

ScratchDir* AnonymiserFiles::dir_ = nullptr;
std::filesystem::path* AnonymiserFiles::plain_ = nullptr;
std::filesystem::path* AnonymiserFiles::hidden_ = nullptr;

// Alternatives for contains_ci(), which ignores case. They cover the holder, the address, the IBAN
// both unbroken and with a space, the e-mail address, and the other person named in a transaction.
const char* const kPersonal =
    "falk|keizersgracht|amsterdam|NL91ABNA0417164300|NL91 ABNA|ruben@|mira|holt";

// Both inputs go through the same checks. The search of the page text covers what is printed, and
// the search of the expanded file covers what is hidden around it.
TEST_F(AnonymiserFiles, CopyHoldsNoPersonalDataButEveryDateAndAmount) {
    for (const auto* input : {plain_, hidden_}) {
        const auto bytes = anonymise_pdf(*input, std::nullopt);
        ASSERT_TRUE(bytes) << input->string();
        const auto copy = write_copy("copy-" + input->filename().string(), *bytes);

        const std::string before = pdftotext(*input);
        const std::string after = pdftotext(copy);
        // This first proves that the search finds the name in the input. Without it, an extraction
        // that returned nothing would make the absence below look like success.
        ASSERT_TRUE(contains_ci(before, "keizersgracht"));
        EXPECT_FALSE(contains_ci(after, kPersonal)) << after;
        EXPECT_FALSE(contains_ci(qdf(copy), kPersonal));
        EXPECT_EQ(run({"qpdf", "--show-npages", copy.string()}),
                  run({"qpdf", "--show-npages", input->string()}));
        // Every date and amount of the statement is still printed, and so is its vocabulary.
        const kestrova::Regex token(R"(\S+)");
        // The counter keeps the loop from passing without having compared anything. Seven
        // transactions with a date and an amount each can supply 14 tokens, so more than 10 is a
        // fair minimum.
        int checked = 0;
        for (const auto& m : token.find_all(before)) {
            const std::string t = m.str();
            if (!kestrova::forensics::is_date_token(t) && !kestrova::forensics::is_amount_token(t))
                continue;
            ++checked;
            // The token has to appear somewhere in the copy's text; its position is not compared.
            EXPECT_NE(after.find(t), std::string::npos) << t;
        }
        EXPECT_GT(checked, 10);
        EXPECT_NE(after.find("Omschrijving"), std::string::npos);
    }
}

// No password and a wrong password both give no result. The right one gives a copy that opens
// without any, so the reader of the copy needs no secret.
TEST_F(AnonymiserFiles, CopyOfEncryptedStatementIsPlain) {
    EXPECT_EQ(anonymise_pdf(fixture("enc_aes"), std::nullopt), std::nullopt);
    EXPECT_EQ(anonymise_pdf(fixture("enc_aes"), std::string("wrong")), std::nullopt);
    const auto bytes = anonymise_pdf(fixture("enc_aes"), std::string("s3cret"));
    ASSERT_TRUE(bytes);
    const auto copy = write_copy("enc-copy.pdf", *bytes);
    EXPECT_NE(run({"qpdf", "--show-encryption", copy.string()}).find("not encrypted"),
              std::string::npos);
    EXPECT_FALSE(contains_ci(pdftotext(copy), "vries|NL44RABO0123456789"));
}

// Failure is reported as an empty result and not as an exception, whether the file is absent,
// damaged or has content the anonymiser will not handle.
TEST_F(AnonymiserFiles, RefusesWhatItCannotClean) {
    EXPECT_EQ(anonymise_pdf(fixture("image_only_nl"), std::nullopt), std::nullopt);
    EXPECT_EQ(anonymise_pdf(dir_->path() / "missing.pdf", std::nullopt), std::nullopt);
    EXPECT_EQ(anonymise_pdf(fixture("corrupt"), std::nullopt), std::nullopt);

    // 40 unknown words and one vocabulary word: coverage 0.025, refused. 29 words: kept.
    auto prose = [&](const std::string& name, int n) {
        // The list begins with the known word Saldo, and the loop adds words 1 to n - 1. A call
        // with 40 thus has 39 invented words, which gives 1/40 = 0.025; a call with 29 gives 1/29,
        // about 0.034.
        Json words = Json::array();
        words.push_back(Json{{"text", "Saldo"}, {"x", 40}, {"baseline", 40}});
        // Two letters at the end make each word different: i = 1 ends in "ba" and i = 27 in "bb".
        // The words stand in five columns, so i = 7 lands at x = 240 and baseline 74 and none of
        // them overlap.
        for (int i = 1; i < n; ++i)
            words.push_back(
                Json{{"text", "Qwerty" + std::string(1, static_cast<char>('a' + i % 26)) +
                                  std::string(1, static_cast<char>('a' + i / 26))},
                     {"x", 40 + (i % 5) * 100},
                     {"baseline", 60 + (i / 5) * 14}});
        return kestrova::testing::generate_layout(
            dir_->path(), Json{{"name", name}, {"style", "words"}, {"words", words}});
    };
    EXPECT_EQ(anonymise_pdf(prose("prose40", 40), std::nullopt), std::nullopt);
    EXPECT_TRUE(anonymise_pdf(prose("prose29", 29), std::nullopt));
}

// The amount must be found in one piece after anonymising, which shows that the kept text is still
// laid out readably on these pages.
TEST_F(AnonymiserFiles, RotatedAndShiftedPagesStayReadable) {
    for (const char* name : {"rotated_nl", "origin_nl"}) {
        const auto bytes = anonymise_pdf(fixture(name), std::nullopt);
        ASSERT_TRUE(bytes) << name;
        const auto copy = write_copy(std::string("copy-") + name + ".pdf", *bytes);
        const std::string after = pdftotext(copy);
        EXPECT_FALSE(contains_ci(after, "vries|NL44RABO0123456789")) << name;
        EXPECT_NE(after.find("45,30"), std::string::npos) << name << after;
    }
}

// leak_free() takes the bytes of a file and the text whose words must not occur in it. The cases
// differ in either the file or the words, so each isolates one reason for the answer.
TEST_F(AnonymiserFiles, LeakScanReadsTheWholeFile) {
    // The untouched statement still holds the words.
    const std::string original = read_file(*plain_);
    EXPECT_FALSE(leak_free(original, "Ruben Falk Keizersgracht"));
    // The same words are used again with the hidden copy below. "household" is absent from the
    // plain file but stands in that copy's outline, so the two answers differ because of the
    // outline alone.
    EXPECT_TRUE(leak_free(original, "Woonplaats household"));
    // A word found only in the file's outline fails the scan as well.
    EXPECT_FALSE(leak_free(read_file(*hidden_), "Woonplaats household"));
    // Bytes that cannot be read as a PDF count as a failure, so an unreadable copy is never
    // reported as free of leaks.
    EXPECT_FALSE(leak_free("not a pdf", "Rekening Keizersgracht"));
    // The digits of a kept amount are meant to stay.
    const auto amount = kestrova::testing::generate_layout(
        dir_->path(), Json::parse(R"({"name": "amount", "style": "words", "words": [
            {"text": "Saldo", "x": 40, "baseline": 40}, {"text": "12345,67", "gap": 4}]})"));
    // The amount is plainly in the file and the scan still passes, because words that the
    // anonymiser keeps are not treated as leaks.
    EXPECT_TRUE(leak_free(read_file(amount), "Saldo 12345,67"));
}

}  // namespace
