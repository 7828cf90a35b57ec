// The PDF layer on generated statements: opening and passwords, geometry, characters,
// words, rows, tables, rendering, threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "core/text.h"
#include "layout_fixture.h"
#include "page_tree_pdf.h"
#include "pdf_fixtures.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_image.h"
#include "services/pdf/pdf_limits.h"
#include "services/pdf/pdf_text.h"
#include "services/pdf/pdf_types.h"

namespace {

namespace pdf = kestrova::pdf;
using kestrova::testing::fixture;
using kestrova::testing::read_file;
using kestrova::testing::ScratchDir;
using kestrova::testing::truth;

std::vector<std::string> texts(const std::vector<pdf::Word>& words) {
    std::vector<std::string> out;
    for (const auto& w : words)
        out.push_back(w.text);
    return out;
}

std::vector<std::string> texts(const std::vector<pdf::TextLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.text);
    return out;
}

// Returns the code that opening throws. If the file opens, a test failure is recorded and
// kInternal comes back, so the caller's comparison fails too. The password is passed on even when
// none was given, which makes a locked file throw kNeedsPassword; opened with the path alone, as
// in UserPasswordFiles, the same file comes back as a locked document instead.
pdf::ErrorCode open_error(const std::filesystem::path& path, std::string_view password = {}) {
    try {
        pdf::Document::open(path, password);
    } catch (const pdf::PdfError& e) {
        return e.code();
    }
    ADD_FAILURE() << path << " opened";
    return pdf::ErrorCode::kInternal;
}

// Word tolerances tighter than the default. Two words 2.5 pt apart stay separate under these and
// join under the default, so a test that uses both sees two different layouts of one page.
const pdf::WordOptions kTight{2, 2, false};

// The counterpart of open_error for a single page of an opened document. The index counts from 0,
// so page_count() is the first one that must be refused.
pdf::ErrorCode open_error_at(const pdf::Document& doc, int index) {
    try {
        doc.page(index);
    } catch (const pdf::PdfError& e) {
        return e.code();
    }
    ADD_FAILURE() << "page " << index << " opened";
    return pdf::ErrorCode::kInternal;
}

// ---------------------------------------------------------------- opening

TEST(PdfOpen, BadInputGetsItsOwnCode) {
    ScratchDir scratch;
    const struct {
        std::filesystem::path path;
        pdf::ErrorCode code;
    } cases[] = {
        {scratch.path() / "missing.pdf", pdf::ErrorCode::kFileNotFound},
        {scratch.path(), pdf::ErrorCode::kFileNotFound},  // a folder is not a file
        {scratch.write("empty.pdf", ""), pdf::ErrorCode::kEmptyFile},
        {scratch.write("notes.pdf", "Datum;Bedrag\n01-01-2024;12,50\n"), pdf::ErrorCode::kNotPdf},
        {fixture("corrupt"), pdf::ErrorCode::kCorrupt},
        {fixture("truncated"), pdf::ErrorCode::kCorrupt},
    };
    // The path is printed with each mismatch because all cases share this one expectation.
    for (const auto& c : cases) {
        EXPECT_EQ(open_error(c.path), c.code) << c.path;
    }
}

TEST(PdfOpen, PagesAreCountedByWhatTheTreeHolds) {
    ScratchDir scratch;
    // A few hundred bytes that claim two billion pages: nothing may be sized or looped by that.
    const struct {
        const char* name;
        std::string bytes;
        // The number of pages that can really be reached. A value of -1 marks a file that must not
        // open at all and is expected to give kCorrupt.
        int pages;
        const char* text;
    } cases[] = {
        {"claims_int_max", kestrova::testing::pdf_claiming_pages("2147483647", "Hello"), 1,
         "Hello"},
        {"claims_huge", kestrova::testing::pdf_claiming_pages("99999999999999", "Hello"), 1,
         "Hello"},
        {"claims_none", kestrova::testing::pdf_claiming_pages("0", "Hello"), -1, ""},
        {"claims_negative", kestrova::testing::pdf_claiming_pages("-5", "Hello"), -1, ""},
        {"loops", kestrova::testing::pdf_with_looping_tree(), 1, ""},
    };
    for (const auto& c : cases) {
        const auto path = scratch.write(std::string(c.name) + ".pdf", c.bytes);
        if (c.pages < 0) {
            EXPECT_EQ(open_error(path), pdf::ErrorCode::kCorrupt) << c.name;
            continue;
        }
        const pdf::Document doc = pdf::Document::open(path);
        EXPECT_EQ(doc.page_count(), c.pages) << c.name;
        EXPECT_NE(doc.page(0).plain_text().find(c.text), std::string::npos) << c.name;
        // The index just past the real pages must fail even where the file claims more. With a
        // claim of 2147483647 and one real page, index 1 lies within the claim but is still out of
        // range.
        EXPECT_EQ(open_error_at(doc, doc.page_count()), pdf::ErrorCode::kPageOutOfRange) << c.name;
    }
}

TEST(PdfOpen, OnlyReadableRegularFilesOfBoundedSize) {
    ScratchDir scratch;
    const auto fifo = scratch.path() / "pipe.pdf";
    // Asserted rather than expected, since without the pipe the first case would only repeat the
    // missing-file check.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto sparse = scratch.path() / "huge.pdf";
    {
        // The inner block closes the stream, so the header is in the file before its size is
        // changed below.
        std::ofstream out(sparse, std::ios::binary);
        out << "%PDF-1.4\n";
    }
    // One byte over the limit is the smallest size that must be refused, which pins the boundary
    // itself. The file starts with a PDF header, so the refusal comes from its size and not from
    // its content.
    std::filesystem::resize_file(sparse, pdf::kMaxFileBytes + 1);  // sparse: no disk used
    const struct {
        std::filesystem::path path;
        pdf::ErrorCode code;
    } cases[] = {
        {fifo, pdf::ErrorCode::kFileNotFound},  // opening it for reading would wait for ever
        {"/dev/zero", pdf::ErrorCode::kFileNotFound},
        {scratch.path(), pdf::ErrorCode::kFileNotFound},
        {sparse, pdf::ErrorCode::kTooLarge},
    };
    // Each path goes through the check alone and then through a full open. Both must give the same
    // code, so a caller that checks first learns the same as one that just opens.
    for (const auto& c : cases) {
        try {
            pdf::check_readable_file(c.path);
            ADD_FAILURE() << c.path << " passed";
        } catch (const pdf::PdfError& e) {
            EXPECT_EQ(e.code(), c.code) << c.path;
        }
        EXPECT_EQ(open_error(c.path), c.code) << c.path;
    }
    EXPECT_NO_THROW(pdf::check_readable_file(fixture("two_lane_nl")));
}

TEST(PdfLimits, ReadingStopsWhenTimeOrMemoryRunsOut) {
    const auto path = fixture("long_two_lane_nl");
    {
        // The limit is not handed to open: it applies to what runs while this object lives, and
        // ends with the block. The sleep makes sure that the clock has moved past a deadline of
        // zero milliseconds before reading starts.
        const pdf::TimeLimit none(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(open_error(path), pdf::ErrorCode::kTooLarge);
    }
    // The limit is an absolute figure, so it is built from what is in use now and leaves 1024
    // bytes of room. Unlike the time limit it stays until it is set again.
    pdf::set_memory_limit(pdf::memory_in_use() + 1024);
    // The result is kept and checked only after the default limit is back, so the limit is
    // restored before any expectation is reported.
    const pdf::ErrorCode starved = open_error(path);
    pdf::set_memory_limit(pdf::kDefaultMemoryLimit);
    EXPECT_EQ(starved, pdf::ErrorCode::kTooLarge);
    // Both lifted, the same file reads again.
    EXPECT_GT(pdf::Document::open(path).page_count(), 1);
}

TEST(PdfCache, OneReadingPerPageSharedWithinAScope) {
    const auto path = fixture("long_two_lane_nl");
    auto doc = pdf::open_cached(path);
    // Addresses are compared here, not contents. An equal copy would pass a comparison of values,
    // while the same address shows that the page was read once and handed out again.
    const pdf::TextPage& first = doc->chars(0);
    EXPECT_EQ(&doc->chars(0), &first);
    EXPECT_EQ(&doc->words(0), &doc->words(0));
    EXPECT_NE(&doc->words(0, kTight), &doc->words(0)) << "each word tolerance has its own layout";
    // Sharing must not change the result: the cached words and rows are compared with those of a
    // document opened afresh, which has no part in the cache.
    EXPECT_EQ(texts(doc->words(0)), texts(pdf::Document::open(path).page(0).words()));
    EXPECT_EQ(texts(doc->lines(1)), texts(pdf::Document::open(path).page(1).lines()));
    EXPECT_THROW(doc->chars(doc->page_count()), pdf::PdfError);
    {
        // While the scope lives, asking for this path gives the very document held by doc. Another
        // file asked for within the scope still gets its own document.
        const pdf::SharedScope scope(doc);
        EXPECT_EQ(pdf::shared_document(path).get(), doc.get());
        // The same file named another way is the same file.
        const auto dotted = path.parent_path() / "." / path.filename();
        EXPECT_EQ(pdf::shared_document(dotted).get(), doc.get());
        EXPECT_NE(pdf::shared_document(fixture("two_lane_nl")).get(), doc.get());
    }
    EXPECT_NE(pdf::shared_document(path).get(), doc.get()) << "the scope has ended";
    // A protected statement is shared unlocked: its readers need no password of their own.
    auto locked = pdf::open_cached(fixture("enc_aes"), "s3cret");
    const pdf::SharedScope scope(locked);
    EXPECT_FALSE(pdf::shared_document(fixture("enc_aes"))->chars(0).chars.empty());
}

// A view shows its region's text alone: whole pages before its end, the end page above the
// cut, no dropped band, no page after; every reading (rows, plain text, pages) follows it, and
// readers that ask for the file by its path within a scope get the view.
TEST(PdfCache, AViewShowsOnlyItsRegion) {
    const auto path = fixture("long_two_lane_nl");
    auto base = pdf::open_cached(path);
    ASSERT_GE(base->page_count(), 2);
    const std::vector<pdf::TextLine>& first = base->lines(0);
    const std::vector<pdf::TextLine>& second = base->lines(1);
    // The region below takes its cut from the third row of the second page and its dropped band
    // from the second row of the first page, so both pages need at least three rows.
    ASSERT_GE(first.size(), 3u);
    ASSERT_GE(second.size(), 3u);
    pdf::TextRegion region;
    // Pages count from 0 here: page 0 is shown apart from its dropped band, and page 1 down to
    // end_y. With the cut at the top of row index 2, rows 0 and 1 of page 1 remain.
    region.end_page = 1;
    region.end_y = second[2].box.y0;
    // The band is given as page, top and bottom, taken from the box of one row. Exactly that row
    // should vanish, which is why the expected list below is the base's rows with index 1 erased.
    region.dropped.push_back({0, first[1].box.y0, first[1].box.y1});
    auto view = std::make_shared<pdf::CachedDocument>(base, region);

    EXPECT_EQ(view->page_count(), 2);
    EXPECT_THROW(view->chars(2), pdf::PdfError);
    std::vector<std::string> want_first = texts(first);
    want_first.erase(want_first.begin() + 1);
    EXPECT_EQ(texts(view->lines(0)), want_first);
    EXPECT_EQ(texts(view->lines(1)), (std::vector<std::string>{second[0].text, second[1].text}));
    // The plain text of a view follows its rows: the two that remain, joined by one line break and
    // with none at the end.
    EXPECT_EQ(view->plain_text(1), second[0].text + "\n" + second[1].text);
    EXPECT_EQ(view->plain_text(0).find(first[1].text), std::string::npos);
    // Cutting the text leaves the page size alone, so positions on the page mean the same in the
    // view and in its base.
    EXPECT_EQ(view->geometry(1).height, base->geometry(1).height);
    const pdf::SharedScope scope(view);
    EXPECT_EQ(pdf::shared_document(path).get(), view.get());
    // A cut at a page's very top leaves that page out.
    pdf::TextRegion before_second;
    before_second.end_page = 1;
    EXPECT_EQ(pdf::CachedDocument(base, before_second).page_count(), 1);
}

// A page drawing text every way the interpreter hands it to a device: filled, invisible,
// as a clip, under an empty clip, scaled with wide gaps, kerned apart, sideways, in a
// transparency group, and in a tiling pattern.
std::string pdf_with_every_text_kind() {
    const std::string pattern_cell = "BT /F1 6 Tf 1 1 Td (tile) Tj ET";
    // Each line sets one kind of text. In the TJ array the numbers are thousandths of the font
    // size and are subtracted: at 10 pt, -3000 opens a gap of 30 pt and 200 pulls the next string
    // back by 2 pt. The matrix 0.5 0 0 0.5 halves the 9 pt font to 4.5 pt, and 0 1 -1 0 turns the
    // text by 90 degrees.
    const std::string stream =
        "BT /F1 12 Tf 72 760 Td (Visible words) Tj ET\n"
        "BT 3 Tr /F1 12 Tf 72 740 Td (Invisible layer) Tj ET\n"
        "q 72 600 200 50 re W n BT 7 Tr /F1 12 Tf 72 620 Td (Clip text) Tj ET\n"
        "BT 0 Tr /F1 10 Tf 80 610 Td (Inside clip) Tj ET Q\n"
        "q 0 0 0 0 re W n BT /F1 10 Tf 72 560 Td (Under empty clip) Tj ET Q\n"
        "BT /F1 9 Tf 0.5 0 0 0.5 300 500 Tm (Far    apart    words) Tj ET\n"
        "BT /F1 10 Tf 72 520 Td [(Kern)-3000(ed) 200 (close)] TJ ET\n"
        "BT /F1 10 Tf 0 1 -1 0 500 300 Tm (Sideways) Tj ET\n"
        "q /G0 gs /X1 Do Q\n"
        "q /Pattern cs /P1 scn 72 300 100 100 re f Q\n";
    const std::string group = "BT /F1 10 Tf 72 450 Td (In a group 12,34) Tj ET";
    const std::string fonts = "/Font << /F1 5 0 R >>";
    // References go by position in this list, counted from 1: catalog 1, page tree 2, page 3, its
    // content 4, font 5, form 6, pattern 7. An object inserted in the middle shifts the later ones
    // and breaks every reference to them. The lengths are computed from the strings, so the
    // content can be edited freely.
    return kestrova::testing::pdf_with_objects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << " +
            fonts +
            " /XObject << /X1 6 0 R >> /Pattern << /P1 7 0 R >> "
            "/ExtGState << /G0 << /ca 0.5 >> >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Group << /S /Transparency >> "
        "/Resources << " +
            fonts + " >> /Length " + std::to_string(group.size()) + " >>\nstream\n" + group +
            "\nendstream",
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 30 10] /XStep 30 /YStep 10 "
        "/Resources << " +
            fonts + " >> /Length " + std::to_string(pattern_cell.size()) + " >>\nstream\n" +
            pattern_cell + "\nendstream",
    });
}

// Coordinates and sizes are compared exactly, with no tolerance, because both sides are meant to
// be readings of the same page. The font lists come first: a character holds only a reference into
// its page's list, so equal references mean equal fonts only if the lists agree.
void expect_same_chars(const pdf::TextPage& got, const pdf::TextPage& want) {
    EXPECT_EQ(got.fonts, want.fonts);
    // Without equal lengths the loop would index past the end of the shorter list. A failed
    // assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(got.chars.size(), want.chars.size());
    for (size_t i = 0; i < got.chars.size(); ++i) {
        const pdf::TextChar &a = got.chars[i], &b = want.chars[i];
        const bool same = a.c == b.c && a.box.x0 == b.box.x0 && a.box.y0 == b.box.y0 &&
                          a.box.x1 == b.box.x1 && a.box.y1 == b.box.y1 &&
                          a.origin.x == b.origin.x && a.origin.y == b.origin.y &&
                          a.size == b.size && a.color == b.color && a.font == b.font &&
                          a.upright == b.upright && a.line == b.line;
        // Stops at the first differing character, so a shifted page gives one message and not one
        // for each character after the shift.
        ASSERT_TRUE(same) << "character " << i;
    }
}

// Every generated statement that opens without a password, and a page that draws text every
// way a device can be given it.
std::vector<std::pair<std::string, pdf::Document>> readable_documents() {
    std::vector<std::pair<std::string, pdf::Document>> docs;
    // Kept first in the list, as OnePassReadsWhatEachReadingAloneReads looks for its strings in
    // docs.front(). The fixtures follow in whatever order the directory gives them.
    docs.emplace_back("every text kind", pdf::Document::open_memory(pdf_with_every_text_kind()));
    for (const auto& entry :
         std::filesystem::directory_iterator(kestrova::testing::fixture_dir())) {
        if (entry.path().extension() != ".pdf") continue;
        try {
            pdf::Document doc = pdf::Document::open(entry.path());
            // Opening with the path alone returns a locked file without throwing, so it has to be
            // skipped here; reading one of its pages would throw.
            if (doc.needs_password()) continue;
            docs.emplace_back(entry.path().filename().string(), std::move(doc));
        } catch (const pdf::PdfError&) {
            // the damaged fixtures are read elsewhere
        }
    }
    return docs;
}

// The characters and the plain text read in one pass are what each reading alone gives.
TEST(PdfText, OnePassReadsWhatEachReadingAloneReads) {
    const auto docs = readable_documents();
    // Guards against an empty pass: with the fixtures missing or unreadable, the loops below would
    // have almost nothing to compare and would still succeed.
    ASSERT_GT(docs.size(), 10u);
    const std::string every = docs.front().second.page(0).plain_text();
    for (const char* shown : {"Visible words", "Invisible layer", "Clip text", "Under empty clip",
                              "Sideways", "In a group", "tile"})
        EXPECT_NE(every.find(shown), std::string::npos) << shown << " in " << every;
    for (const auto& [name, doc] : docs) {
        SCOPED_TRACE(name);
        for (int i = 0; i < doc.page_count(); ++i) {
            const pdf::Page page = doc.page(i);
            // The combined reading is set against two separate ones of the same page object, so a
            // difference comes from the way of reading and not from the document.
            const pdf::PageReading both = page.text_and_plain_text();
            expect_same_chars(both.chars, page.text());
            EXPECT_EQ(both.plain_text, page.plain_text()) << "page " << i + 1;
        }
    }
}

// The plain text is the characters with blanks and line breaks added: its code points other
// than white space are the characters' own, in their order, so the count of non-blank
// characters never exceeds the plain text's length.
TEST(PdfText, PlainTextHoldsEveryNonBlankCharacter) {
    const auto docs = readable_documents();
    ASSERT_GT(docs.size(), 10u);
    for (const auto& [name, doc] : docs) {
        SCOPED_TRACE(name);
        for (int i = 0; i < doc.page_count(); ++i) {
            const pdf::Page page = doc.page(i);
            const pdf::TextPage chars = page.text();
            const std::string plain = page.plain_text();
            // Both sides are reduced to code points without white space and must then be equal in
            // order as well as in number. Working in UTF-32 keeps a character of several bytes as
            // one unit.
            std::u32string from_chars, from_plain;
            for (const pdf::TextChar& c : chars.chars)
                if (!kestrova::text::is_space(c.c)) from_chars.push_back(c.c);
            for (char32_t c : kestrova::text::to_u32(plain))
                if (!kestrova::text::is_space(c)) from_plain.push_back(c);
            EXPECT_TRUE(from_chars == from_plain) << "page " << i + 1;
            EXPECT_EQ(pdf::count_non_blank(chars), from_chars.size()) << "page " << i + 1;
            // Stripping removes only the outer blanks, while those between words still count. For
            // a plain text of "A B" with a line break after it, there are 2 non-blank characters
            // against 3 stripped code points.
            EXPECT_LE(pdf::count_non_blank(chars),
                      kestrova::text::code_point_count(kestrova::text::strip(plain)))
                << "page " << i + 1;
        }
    }
}

TEST(PdfOpen, HeaderAfterLeadingJunkIsAccepted) {
    ScratchDir scratch;
    // The extra line is 13 bytes long, so every byte offset stored in the file now points 13 bytes
    // too early when counted from the start. The document must still open with both its pages.
    const auto path =
        scratch.write("junk.pdf", "garbage line\n" + read_file(fixture("two_lane_nl")));
    const auto doc = pdf::Document::open(path);
    EXPECT_EQ(doc.page_count(), 2);
}

TEST(PdfOpen, FromMemory) {
    const auto doc = pdf::Document::open_memory(read_file(fixture("two_lane_nl")));
    EXPECT_EQ(doc.page_count(), 2);
    EXPECT_EQ(texts(doc.page(0).words()).front(), "Rabobank");
    EXPECT_THROW(pdf::Document::open_memory(""), pdf::PdfError);
}

// ---------------------------------------------------------------- passwords

TEST(PdfPassword, UserPasswordFiles) {
    for (const char* name : {"enc_aes", "enc_rc4"}) {
        SCOPED_TRACE(name);
        auto locked = pdf::Document::open(fixture(name));
        EXPECT_TRUE(locked.needs_password());
        EXPECT_TRUE(locked.is_encrypted());
        // The page count can be read while the document is locked, but a page cannot be loaded.
        EXPECT_EQ(locked.page_count(), 2);
        try {
            (void)locked.page(0);
            ADD_FAILURE() << "a locked page loaded";
        } catch (const pdf::PdfError& e) {
            EXPECT_EQ(e.code(), pdf::ErrorCode::kNeedsPassword);
        }
        // A wrong password is answered with false, not with an exception, and leaves the document
        // locked as before.
        EXPECT_FALSE(locked.authenticate("wrong"));
        EXPECT_TRUE(locked.needs_password());

        EXPECT_EQ(open_error(fixture(name)), pdf::ErrorCode::kNeedsPassword);
        EXPECT_EQ(open_error(fixture(name), "wrong"), pdf::ErrorCode::kWrongPassword);
        // The user password and the owner password must both unlock the file, and the text must
        // equal that of the same statement without protection.
        for (const char* pw : {"s3cret", "owner-s3cret"}) {
            const auto doc = pdf::Document::open(fixture(name), pw);
            EXPECT_FALSE(doc.needs_password());
            EXPECT_EQ(texts(doc.page(0).lines()),
                      texts(pdf::Document::open(fixture("two_lane_nl")).page(0).lines()));
        }
    }
}

TEST(PdfPassword, OwnerPasswordOnlyOpensWithoutOne) {
    const auto doc = pdf::Document::open(fixture("enc_owner"), "");
    // Encrypted and locked are separate states: this file is encrypted, yet its pages can be read.
    // Code that needs to know whether to ask for a password must test needs_password().
    EXPECT_TRUE(doc.is_encrypted());
    EXPECT_FALSE(doc.needs_password());
    EXPECT_EQ(texts(doc.page(0).words()).front(), "Rabobank");
}

TEST(PdfPassword, DecryptedCopy) {
    ScratchDir scratch;
    const auto doc = pdf::Document::open(fixture("enc_aes"), "s3cret");
    const auto copy = scratch.path() / "plain.pdf";
    doc.save_decrypted(copy);

    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions. Only the owner may read or
    // write the copy, because it holds the statement without its protection.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto plain = pdf::Document::open(copy);
    EXPECT_FALSE(plain.is_encrypted());
    EXPECT_FALSE(plain.needs_password());
    EXPECT_EQ(plain.page_count(), 2);
    EXPECT_EQ(plain.page(1).plain_text(), doc.page(1).plain_text());

    // Never written through a link someone planted at the destination.
    const auto target = scratch.path() / "target";
    const auto link = scratch.path() / "link.pdf";
    // The link points at a file that does not exist. Writing through it would create that file, so
    // its absence afterwards shows that nothing was written before the refusal.
    std::filesystem::create_symlink(target, link);
    try {
        doc.save_decrypted(link);
        ADD_FAILURE() << "wrote through a symbolic link";
    } catch (const pdf::PdfError& e) {
        EXPECT_EQ(e.code(), pdf::ErrorCode::kIo);
    }
    EXPECT_FALSE(std::filesystem::exists(target));

    // This document was opened without its password and is still locked, so it has no decrypted
    // content to give and must throw.
    auto locked = pdf::Document::open(fixture("enc_aes"));
    EXPECT_THROW(locked.decrypted_bytes(), pdf::PdfError);
}

// ---------------------------------------------------------------- geometry

TEST(PdfGeometry, SizesBoxesAndRotation) {
    // Width and height are those of the page as displayed, while the media box keeps the numbers
    // in the file. In geom_rotated a box of 595 by 842 turned by 90 degrees displays as 842 by
    // 595. In geom_origin the box starts at (100, 200), and 695 - 100 by 1042 - 200 gives 595 by
    // 842.
    const struct {
        const char* name;
        double width, height;
        pdf::Rect media;
        int rotation;
    } cases[] = {
        {"geom_a4", 595, 842, {0, 0, 595, 842}, 0},
        {"two_lane_nl", 595.28, 841.89, {0, 0, 595.28, 841.89}, 0},
        {"geom_letter", 612, 792, {0, 0, 612, 792}, 0},
        {"geom_origin", 595, 842, {100, 200, 695, 1042}, 0},
        {"geom_rotated", 842, 595, {0, 0, 595, 842}, 90},
        {"rotated_nl", 595.28, 841.89, {0, 0, 841.89, 595.28}, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = pdf::Document::open(fixture(c.name));
        const auto g = doc.page_geometry(0);
        // Page numbers in the geometry count from 1, while the index given to the call counts from
        // 0.
        EXPECT_EQ(g.number, 1);
        EXPECT_DOUBLE_EQ(g.width, c.width);
        EXPECT_DOUBLE_EQ(g.height, c.height);
        EXPECT_DOUBLE_EQ(g.media_box.x0, c.media.x0);
        EXPECT_DOUBLE_EQ(g.media_box.y0, c.media.y0);
        EXPECT_DOUBLE_EQ(g.media_box.x1, c.media.x1);
        EXPECT_DOUBLE_EQ(g.media_box.y1, c.media.y1);
        EXPECT_DOUBLE_EQ(g.crop_box.x1, c.media.x1);
        EXPECT_EQ(g.rotation, c.rotation);
        EXPECT_EQ(doc.page(0).geometry().width, g.width);
    }
    const auto doc = pdf::Document::open(fixture("geom_a4"));
    EXPECT_THROW(doc.page_geometry(1), pdf::PdfError);
    EXPECT_THROW(doc.page(-1), pdf::PdfError);
}

// ---------------------------------------------------------------- characters and words

TEST(PdfText, CharactersCarryFontSizeColourAndOrigin) {
    const auto doc = pdf::Document::open(fixture("geom_a4"));
    const auto text = doc.page(0).text();
    ASSERT_FALSE(text.chars.empty());
    const auto& b = text.chars.front();
    EXPECT_EQ(b.c, U'B');
    EXPECT_EQ(text.font_name(b.font), "Helvetica");
    EXPECT_FLOAT_EQ(b.size, 10);
    EXPECT_EQ(b.color, 0u);
    EXPECT_NEAR(b.origin.x, 50, 0.001);
    // Positions are measured from the top of the page with y growing downwards. The baseline at
    // 100 therefore lies between the top of the word's box, near 89, and its bottom, near 103.
    EXPECT_NEAR(b.origin.y, 100, 0.001);
    EXPECT_NEAR(b.box.x0, 50, 0.001);
    EXPECT_TRUE(b.upright);
    // No blanks are invented between the drawn words.
    EXPECT_TRUE(std::none_of(text.chars.begin(), text.chars.end(),
                             [](const auto& c) { return c.c == U' '; }));
}

TEST(PdfText, WordBoxesMatchTheDrawing) {
    const auto expected = truth("geom_a4")["words"];
    const auto words = pdf::Document::open(fixture("geom_a4")).page(0).words(kTight);
    // "AB"+"CD" are 1.5 pt apart and join; "EF" and "GH" are 2.5 pt apart and do not.
    EXPECT_EQ(texts(words),
              (std::vector<std::string>{"Beginsaldo", "ABCD", "EF", "GH", "Onderrand"}));
    // Looks a drawn word up by its exact text. A word that is not listed gives a null value, which
    // the caller must test before reading any field.
    auto find = [&](const std::string& t) {
        for (const auto& w : expected) {
            if (w["text"] == t) return w;
        }
        return nlohmann::ordered_json();
    };
    for (const auto& w : words) {
        // This one is the join of two drawn words, so its box is not that of either and is left
        // out of the comparison.
        if (w.text == "ABCD") continue;
        SCOPED_TRACE(w.text);
        const auto e = find(w.text);
        // Must stop here on null: e is const, and reading a missing key from a const JSON value is
        // undefined behaviour.
        ASSERT_FALSE(e.is_null());
        EXPECT_NEAR(w.box.x0, e["x0"].get<double>(), 0.01);
        EXPECT_NEAR(w.box.x1, e["x1"].get<double>(), 0.01);
        EXPECT_NEAR(w.box.y0, e["top"].get<double>(), 0.01);
        EXPECT_NEAR(w.box.y1, e["bottom"].get<double>(), 0.01);
    }
    // The word running past the bottom edge is kept with its true box.
    EXPECT_GT(words.back().box.y1, 842);

    // A wider tolerance joins the 2.5 pt pair too.
    EXPECT_EQ(texts(pdf::Document::open(fixture("geom_a4"))
                        .page(0)
                        .words(pdf::WordOptions{3, 3, false}))[2],
              "EFGH");
}

TEST(PdfText, RotatedAndShiftedPagesReadInTheDisplayedFrame) {
    // Each pair shows the same content, once on a plain page and once on a page that is rotated or
    // whose box starts elsewhere. Since positions refer to the page as displayed, the words of
    // both must have the same boxes.
    const struct {
        const char* plain;
        const char* variant;
    } cases[] = {{"geom_landscape", "geom_rotated"},
                 {"geom_a4", "geom_origin"},
                 {"two_lane_nl", "rotated_nl"},
                 {"two_lane_nl", "origin_nl"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const auto a = pdf::Document::open(fixture(c.plain)).page(0).words(kTight);
        const auto b = pdf::Document::open(fixture(c.variant)).page(0).words(kTight);
        ASSERT_EQ(texts(a), texts(b));
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].box.x0, b[i].box.x0, 0.01);
            EXPECT_NEAR(a[i].box.y0, b[i].box.y0, 0.01);
            EXPECT_NEAR(a[i].box.x1, b[i].box.x1, 0.01);
            // Upright is judged on the displayed page as well: text drawn sideways on a page that
            // is itself turned reads normally.
            EXPECT_TRUE(b[i].upright);
        }
    }
}

TEST(PdfText, OneLinePerVisualRow) {
    const auto doc = pdf::Document::open(fixture("two_lane_nl"));
    const auto lines = texts(doc.page(0).lines());
    const std::vector<std::string> head(lines.begin(), lines.begin() + 5);
    // Pieces at the same height become one row joined by single blanks, however far apart they
    // stand: the name on the third row and the account number beside it form one text. The columns
    // of a transaction join in the same way.
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Rabobank", "Rekeningafschrift", "M. de Vries Rekening NL44RABO0123456789",
                        "IBAN NL44 RABO 0123 4567 89", "Periode 01-01-2024 t/m 31-01-2024"}));
    for (const char* row :
         {"Beginsaldo 1.000,00", "Datum Omschrijving Af Bij",
          "02-01-2024 Albert Heijn 1021 Utrecht 45,30", "03-01-2024 Salaris januari 350,00",
          "Werkgever B.V.", "Pagina 1 van 2"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row;
    }
    const auto last = texts(doc.page(1).lines());
    EXPECT_NE(std::find(last.begin(), last.end(), "Totaal af- en bijgeschreven 200,00 500,00"),
              last.end());
    // Rows come top to bottom.
    const auto boxes = doc.page(0).lines();
    // The comparison is strict, so two rows with the same top edge still count as sorted.
    EXPECT_TRUE(std::is_sorted(boxes.begin(), boxes.end(),
                               [](const auto& a, const auto& b) { return a.box.y0 < b.box.y0; }));
}

TEST(PdfText, SpansAndPlainText) {
    const auto page = pdf::Document::open(fixture("two_lane_nl")).page(0);
    const auto spans = page.spans();
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(spans.front().text, "Rabobank");
    EXPECT_EQ(spans.front().font, "Helvetica-Bold");
    EXPECT_DOUBLE_EQ(spans.front().size, 16);
    // Spans are finer than rows. The heading row reads "Datum Omschrijving Af Bij" as a line,
    // while "Datum" must be found as a span of its own.
    const auto datum =
        std::find_if(spans.begin(), spans.end(), [](const auto& s) { return s.text == "Datum"; });
    ASSERT_NE(datum, spans.end());
    EXPECT_EQ(datum->font, "Helvetica-Bold");

    const std::string text = page.plain_text();
    EXPECT_NE(text.find("Beginsaldo"), std::string::npos);
    EXPECT_NE(text.find("Albert Heijn 1021 Utrecht"), std::string::npos);
}

TEST(PdfText, ImageOnlyPageHasNoText) {
    const auto doc = pdf::Document::open(fixture("image_only_nl"));
    EXPECT_EQ(doc.page_count(), 2);
    const auto page = doc.page(0);
    // A page without text gives empty results from each reader and no exception, so callers can
    // tell a scanned page by the emptiness alone. It still renders: at 36 dots per inch, half a
    // pixel per point, 298 pixels stand for a width of about 595 pt.
    EXPECT_TRUE(page.text().chars.empty());
    EXPECT_TRUE(page.words().empty());
    EXPECT_TRUE(page.lines().empty());
    EXPECT_TRUE(page.tables().empty());
    EXPECT_EQ(page.render(pdf::RenderOptions{36}).width, 298);
}

// ---------------------------------------------------------------- tables

TEST(PdfTables, RuledTableCells) {
    const auto doc = pdf::Document::open(fixture("ruled_nl"));
    const auto tables = doc.page(0).tables();
    ASSERT_EQ(tables.size(), 1u);
    const auto expected =
        truth("ruled_nl")["tables"][0]["rows"].get<std::vector<std::vector<std::string>>>();
    EXPECT_EQ(tables[0].texts(), expected);
    // Tables carry the page number counted from 1, though the page was asked for by index 0.
    EXPECT_EQ(tables[0].page, 1);
    EXPECT_EQ(tables[0].columns.size(), 4u);
    // The title spans the table: one cell, the other columns of its row are covered.
    EXPECT_TRUE(tables[0].rows[0][0].has_value());
    // A covered position holds no value at all, which differs from a cell that is present with
    // empty text. Code that walks a row must test each position before using it.
    EXPECT_FALSE(tables[0].rows[0][1].has_value());
    EXPECT_NEAR(tables[0].rows[0][0]->box.x1, tables[0].box.x1, 0.01);
}

TEST(PdfTables, NoRulesNoTable) {
    for (const char* name : {"two_lane_nl", "running_balance_en", "geom_a4"}) {
        const auto doc = pdf::Document::open(fixture(name));
        for (int i = 0; i < doc.page_count(); ++i) {
            // These statements have aligned columns but no drawn lines. A table is reported only
            // where there are rulings, so alignment alone must not produce one.
            EXPECT_TRUE(doc.page(i).rulings().empty()) << name;
            EXPECT_TRUE(doc.page(i).tables().empty()) << name;
        }
    }
}

// ---------------------------------------------------------------- images

std::pair<int, int> jpeg_size(const std::string& b) {
    for (size_t i = 2; i + 9 < b.size();) {
        // The cast matters: where char is signed, the byte 0xFF is -1 and would never equal 0xFF.
        // The same holds for the bytes shifted together below.
        if (static_cast<unsigned char>(b[i]) != 0xFF) return {0, 0};
        const auto marker = static_cast<unsigned char>(b[i + 1]);
        const size_t len =
            (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
        // Frame headers of baseline and progressive images. Both store height before width, high
        // byte first: the bytes 04 A6 give 4 * 256 + 166 = 1190.
        if (marker == 0xC0 || marker == 0xC2) {
            const int h =
                (static_cast<unsigned char>(b[i + 5]) << 8) | static_cast<unsigned char>(b[i + 6]);
            const int w =
                (static_cast<unsigned char>(b[i + 7]) << 8) | static_cast<unsigned char>(b[i + 8]);
            return {w, h};
        }
        // The stored length includes its own two bytes but not the two of the marker, hence the
        // extra 2.
        i += 2 + len;
    }
    return {0, 0};
}

TEST(PdfRender, PageImages) {
    const auto page = pdf::Document::open(fixture("geom_a4")).page(0);
    // At 144 dots per inch a point is two pixels, so 595 by 842 pt gives 1190 by 1684 pixels.
    const auto pix = page.render(pdf::RenderOptions{144});
    EXPECT_EQ(pix.width, 1190);
    EXPECT_EQ(pix.height, 1684);
    EXPECT_EQ(pix.components, 3);
    EXPECT_FALSE(pix.alpha);
    // White paper, dark ink inside the first word's box (x 50..99, y 89..103 pt).
    auto at = [&](int x, int y) {
        return pix.samples[(static_cast<size_t>(y) * 1190 + static_cast<size_t>(x)) * 3];
    };
    EXPECT_EQ(at(10, 10), 255);
    int dark = 0;
    // The word's box in pixels, with two pixels to a point: x 50 to 99 pt becomes 100 to 198, and
    // y 89 to 103 pt becomes 178 to 206, narrowed here by two at each end. Of these 98 * 24 = 2352
    // pixels more than 100 must be dark, which leaves room for differences in how glyph edges are
    // smoothed.
    for (int y = 180; y < 204; ++y) {
        for (int x = 100; x < 198; ++x)
            dark += at(x, y) < 128;
    }
    EXPECT_GT(dark, 100);

    const std::string jpeg = pdf::encode_jpeg(pix, 85);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg_size(jpeg), (std::pair<int, int>{1190, 1684}));

    const std::string png = pdf::encode_png(pix);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");

    // At 72 dots per inch a pixel is a point. The third value turns the page by 90 degrees, so
    // width and height change places to 842 by 595.
    const auto grey = page.render(pdf::RenderOptions{72, pdf::ColourSpace::kGray, 90});
    EXPECT_EQ(grey.components, 1);
    EXPECT_EQ(grey.width, 842);
    EXPECT_EQ(grey.height, 595);
    EXPECT_EQ(pdf::encode_png(grey).substr(1, 3), "PNG");
    EXPECT_EQ(jpeg_size(pdf::encode_jpeg(grey)), (std::pair<int, int>{842, 595}));

    // A resolution of zero, an image without pixels and a JPEG quality of 0 are each refused with
    // PdfError, so no empty image comes back.
    EXPECT_THROW(page.render(pdf::RenderOptions{0}), pdf::PdfError);
    EXPECT_THROW(pdf::encode_jpeg(pdf::Pixmap{}), pdf::PdfError);
    EXPECT_THROW(pdf::encode_jpeg(pix, 0), pdf::PdfError);
}

// ---------------------------------------------------------------- threads

TEST(PdfThreads, ConcurrentReadersAgree) {
    // Read on this thread before any other starts, so the comparison value does not depend on
    // concurrent reading.
    const auto expected =
        texts(pdf::Document::open(fixture("long_two_lane_nl")).page(5).words(kTight));
    std::vector<std::thread> threads;
    // One int for each thread, each written by its own thread only, so no lock is needed. A
    // vector<bool> would not do, as its neighbouring elements share bytes.
    std::vector<int> ok(6, 0);
    for (size_t t = 0; t < ok.size(); ++t) {
        // The index is captured by value because the loop changes it while threads run. The rest
        // is captured by reference and stays valid, as all threads are joined before the function
        // ends.
        threads.emplace_back([&, t] {
            // Odd threads read the long statement and even ones the protected file, so different
            // documents are in use at once. The password is given for both, and a file without
            // protection must open all the same.
            const auto doc =
                pdf::Document::open(fixture(t % 2 ? "long_two_lane_nl" : "enc_aes"), "s3cret");
            const auto page = doc.page(t % 2 ? 5 : 0);
            const auto words = texts(page.words(kTight));
            (void)page.render(pdf::RenderOptions{50});
            ok[t] = t % 2 ? words == expected : words.front() == "Rabobank";
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), static_cast<long>(ok.size()));
}

// Every page's characters, asked for one after another.
std::vector<pdf::TextPage> all_chars(pdf::CachedDocument& doc) {
    std::vector<pdf::TextPage> out;
    for (int i = 0; i < doc.page_count(); ++i)
        out.push_back(doc.chars(i));
    return out;
}

void expect_same_pages(const std::vector<pdf::TextPage>& got,
                       const std::vector<pdf::TextPage>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(got[i].geometry.number, want[i].geometry.number);
        EXPECT_EQ(got[i].geometry.width, want[i].geometry.width);
        EXPECT_EQ(got[i].geometry.height, want[i].geometry.height);
        expect_same_chars(got[i], want[i]);
    }
}

// The long statement's layout with other rows on as many pages.
nlohmann::ordered_json long_statement(const std::string& name, int seed) {
    auto d = nlohmann::ordered_json::parse(R"({"base": "two_lane_nl", "rows_per_page": 34,
  "statement": {"transactions": null, "period_start": "2024-01-01", "period_end": "2025-12-31",
                "generate": {"count": 670, "start": "2024-01-01"}}})");
    d["name"] = name;
    d["statement"]["generate"]["seed"] = seed;
    return d;
}

// Compares words and rows page by page for one set of tolerances, with exact coordinates. If the
// number of words differs on a page, the function returns there and later pages are not compared.
void expect_same_layouts(pdf::CachedDocument& got, pdf::CachedDocument& want,
                         const pdf::WordOptions& options) {
    for (int i = 0; i < want.page_count(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const auto &a = got.words(i, options), &b = want.words(i, options);
        ASSERT_EQ(a.size(), b.size());
        for (size_t w = 0; w < a.size(); ++w) {
            EXPECT_EQ(a[w].text, b[w].text);
            EXPECT_TRUE(a[w].box.x0 == b[w].box.x0 && a[w].box.y1 == b[w].box.y1 &&
                        a[w].box.x1 == b[w].box.x1 && a[w].box.y0 == b[w].box.y0)
                << a[w].text;
        }
        EXPECT_EQ(texts(got.lines(i, options)), texts(want.lines(i, options)));
    }
}

// Five pages, each with two words 2.5 pt apart: one word at the default tolerance, two at 2 pt.
std::string pdf_of_close_words() {
    // "EF" in 12 pt Helvetica is 15.336 pt wide.
    const std::string stream =
        "BT /F1 12 Tf 72 720 Td (EF) Tj ET BT /F1 12 Tf 89.836 720 Td (GH) Tj ET";
    // The page tree names the same page object five times, which makes five pages out of one. Its
    // number, 5, is its place in this list.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [5 0 R 5 0 R 5 0 R 5 0 R 5 0 R] /Count 5 >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R ") +
            "/Resources << /Font << /F1 4 0 R >> >> >>",
    };
    return kestrova::testing::pdf_with_objects(objects);
}

// Read at once on several threads, a document's pages hold what they hold read one by one:
// from a file, from a protected file unlocked by its password, from bytes, and through a view;
// the words and rows built with them are those built from the serial read.
TEST(PdfThreads, PagesReadAtOnceAreThosePagesReadOneByOne) {
    const auto plain = fixture("long_two_lane_nl");
    const auto locked = kestrova::testing::object_stream_fixture("long_two_lane_nl");
    const std::string bytes = read_file(plain);
    const std::string close = pdf_of_close_words();
    const struct {
        const char* name;
        // A function rather than a document, because each case needs two independent ones: pages
        // read by threads in the first must not already be in the cache of the second.
        std::function<std::shared_ptr<pdf::CachedDocument>()> open;
    } cases[] = {
        {"file", [&] { return pdf::open_cached(plain); }},
        {"protected", [&] { return pdf::open_cached(locked, "pw"); }},
        {"memory",
         [&] {
             return std::make_shared<pdf::CachedDocument>(pdf::Document::open_memory(bytes),
                                                          std::filesystem::path());
         }},
        {"words 2.5 pt apart",
         [&] {
             return std::make_shared<pdf::CachedDocument>(pdf::Document::open_memory(close),
                                                          std::filesystem::path());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto threaded = c.open();
        ASSERT_GE(threaded->page_count(), 5);
        // The result counts the pages that this call read, which for a fresh document is all of
        // them. The tolerances are passed along so that the layouts compared below are asked for
        // during the threaded read.
        EXPECT_EQ(threaded->read_all_chars({pdf::WordOptions{}, kTight}), threaded->page_count());
        const auto serial = c.open();
        expect_same_pages(all_chars(*threaded), all_chars(*serial));
        for (const pdf::WordOptions& o : {pdf::WordOptions{}, kTight})
            expect_same_layouts(*threaded, *serial, o);
    }
    // Confirms that the two tolerances really differ on this file. If they gave the same words,
    // the comparison above could not notice layouts stored under the wrong tolerance.
    const auto close_doc = pdf::Document::open_memory(close);
    EXPECT_EQ(texts(close_doc.page(4).words()), std::vector<std::string>{"EFGH"});
    EXPECT_EQ(texts(close_doc.page(4).words(kTight)), (std::vector<std::string>{"EF", "GH"}));
    // A view reads its base's pages and keeps its own region of each.
    const auto base = pdf::open_cached(plain);
    pdf::TextRegion region;
    region.end_page = 7;
    // The cut is the top of the fourth row on page index 7, so three rows of that page remain.
    // Asking the base for its rows also reads that page, which the count below depends on.
    region.end_y = base->lines(7).at(3).box.y0;
    const auto view = std::make_shared<pdf::CachedDocument>(base, region);
    // The view shows eight pages, but index 7 is already held by the base, so indices 0 to 6 are
    // left to read. A second call finds nothing to do.
    EXPECT_EQ(view->read_all_chars(), 7) << "the eighth page was read to cut it";
    EXPECT_EQ(view->read_all_chars(), 0) << "read once";
    // Built on a base opened anew, so none of its pages come from the threaded reading.
    const auto serial_view = std::make_shared<pdf::CachedDocument>(pdf::open_cached(plain), region);
    expect_same_pages(all_chars(*view), all_chars(*serial_view));
}

// A reading that runs out of time or memory is refused on every page it could not read, as
// the same reading page by page is, and leaves no page half read: once the limit is lifted
// each page reads whole.
TEST(PdfThreads, PagesReadAtOnceKeepTheCallersLimits) {
    const auto path = fixture("long_two_lane_nl");
    // The reference is read from a separate document with no limit in force.
    const std::vector<pdf::TextPage> want = all_chars(*pdf::open_cached(path));
    // Returns the message of a kTooLarge error, a fixed text for other codes, and an empty string
    // if the page reads. Time and memory share one code, so only the message tells which limit was
    // hit.
    const auto refused = [](pdf::CachedDocument& doc, int index) -> std::string {
        try {
            doc.chars(index);
        } catch (const pdf::PdfError& e) {
            return e.code() == pdf::ErrorCode::kTooLarge ? e.what() : "other error";
        }
        return "";
    };
    const struct {
        const char* name;
        // Both are empty for the time case, since a time limit is an object that must live as long
        // as the reading it bounds; the memory limit is a setting that is switched on and off.
        std::function<void()> starve, lift;
        const char* reason;
    } cases[] = {
        {"time", [] {}, [] {}, "takes too long"},
        {"memory", [] { pdf::set_memory_limit(pdf::memory_in_use() + 1024); },
         [] { pdf::set_memory_limit(pdf::kDefaultMemoryLimit); }, "needs too much memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = pdf::open_cached(path);
        {
            // Declared outside the condition so that the limit lasts to the end of the block.
            // Created inside the if, it would be gone before the reading starts.
            std::optional<pdf::TimeLimit> limit;
            if (std::string(c.name) == "time") {
                limit.emplace(std::chrono::milliseconds(0));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            c.starve();
            const int read = doc->read_all_chars();
            // The answers are collected while the limit holds and examined after it is lifted, so
            // a mismatch is reported with the limit no longer in force.
            std::vector<std::string> reasons;
            for (int i = 0; i < doc->page_count(); ++i)
                reasons.push_back(refused(*doc, i));
            c.lift();
            EXPECT_EQ(read, 0);
            for (size_t i = 0; i < reasons.size(); ++i)
                EXPECT_NE(reasons[i].find(c.reason), std::string::npos)
                    << "page " << i + 1 << ": " << reasons[i];
        }
        // Runs after the block, with both limits gone, on the same document that refused its
        // pages. A refusal kept in the cache, or a page stored half read, would show up here.
        expect_same_pages(all_chars(*doc), want);
    }
    // A limit that ends while the pages are read: each page is whole or refused.
    const auto doc = pdf::open_cached(path);
    {
        // One millisecond may run out before, during or after any given page, so the number of
        // pages read is not checked. Either outcome is accepted for a page, but a partial one is
        // not.
        const pdf::TimeLimit brief(std::chrono::milliseconds(1));
        doc->read_all_chars();
        for (int i = 0; i < doc->page_count(); ++i) {
            const std::string reason = refused(*doc, i);
            if (reason.empty()) {
                SCOPED_TRACE("page " + std::to_string(i + 1));
                // An empty reason means the page was read, so this call gets it from the cache and
                // does not depend on the time left.
                expect_same_chars(doc->chars(i), want[static_cast<size_t>(i)]);
            } else {
                EXPECT_NE(reason.find("takes too long"), std::string::npos) << reason;
            }
        }
    }
    expect_same_pages(all_chars(*doc), want);
}

// Pages that each draw a form drawing a form `repeat` times, the inner one showing 100
// characters `repeat` times: `repeat`² × 100 characters a page from a few kilobytes.
std::string pdf_of_heavy_pages(int pages, int repeat) {
    // Each string is one 10-byte drawing command repeated, so 80 repeats take only 800 bytes. The
    // repeats multiply at reading: 80 * 80 * 100 gives 640,000 characters for a page.
    std::string draw_outer, draw_inner;
    for (int i = 0; i < repeat; ++i) {
        draw_outer += "/Outer Do\n";
        draw_inner += "/Inner Do\n";
    }
    const std::string show = "BT /F1 10 Tf 72 720 Td (" + std::string(100, 'x') + ") Tj ET";
    // Builds a stream object and adds the length of its body, so the number always fits the text.
    const auto stream = [](const std::string& dict, const std::string& body) {
        return "<< " + dict + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
               "\nendstream";
    };
    std::string kids;
    // Five objects come before the pages in the list below, so the first page is object 6. Adding
    // a shared object means changing this number too.
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(6 + i) + " 0 R ";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
        stream("", draw_outer),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] "
               "/Resources << /XObject << /Inner 5 0 R >> >>",
               draw_inner),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] "
               "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
               ">> >> >>",
               show),
    };
    for (int i = 0; i < pages; ++i)
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R "
            "/Resources << /XObject << /Outer 4 0 R >> >> >>");
    return kestrova::testing::pdf_with_objects(objects);
}

// Pages far longer to read than the time given: every reader stops when the caller's time is
// up, so none reads a page whole after it (a reader without the limit would finish its page
// and keep the request waiting for it).
TEST(PdfThreads, LongPagesAreRefusedOnEveryReader) {
    ScratchDir scratch;
    // 640,000 characters a page, read in about 0.4 s here; the time given is long enough for
    // every reader to have started on a page.
    const auto path = scratch.write("heavy.pdf", pdf_of_heavy_pages(6, 80));
    const auto doc = pdf::open_cached(path);
    const pdf::TimeLimit brief(std::chrono::milliseconds(30));
    // Nothing finished within the time, so no page counts as read. The limit is still in force in
    // the loop below, where this thread asks for each page itself and must be refused as well.
    EXPECT_EQ(doc->read_all_chars(), 0);
    for (int i = 0; i < doc->page_count(); ++i) {
        try {
            doc->chars(i);
            ADD_FAILURE() << "page " << i + 1 << " read whole after the time was up";
        } catch (const pdf::PdfError& e) {
            EXPECT_EQ(e.code(), pdf::ErrorCode::kTooLarge) << e.what();
        }
    }
}

// A file put in the place of the opened one is never read for it: each thread that reads
// pages for the document opens the file the document opened, or none.
TEST(PdfThreads, PagesReadAtOnceComeFromTheOpenedFile) {
    ScratchDir scratch;
    const auto path = kestrova::testing::generate_layout(scratch.path(), long_statement("a", 7));
    const auto other = kestrova::testing::generate_layout(scratch.path(), long_statement("b", 8));
    const std::vector<pdf::TextPage> want = all_chars(*pdf::open_cached(path));
    // Opened before the files are swapped, with no page read yet, so all its pages are still to
    // come when the path already names the other file.
    const auto doc = pdf::open_cached(path);
    // Equal page counts keep the check sharp: a reader that took the wrong file would find every
    // page it asked for, and only the characters would give it away.
    ASSERT_EQ(doc->page_count(), pdf::open_cached(other)->page_count());
    // The path now leads to the other statement, while a handle opened earlier keeps the first
    // one's content. A thread that simply opened the path again would read the wrong rows.
    std::filesystem::rename(other, path);
    // The number of pages read is not checked, since threads may decline to read at all. Pages
    // they leave out are read by the comparison below and must still come from the first file.
    doc->read_all_chars();
    expect_same_pages(all_chars(*doc), want);
}

// Released after this thread's context is gone (statics end after thread-locals at exit).
std::optional<pdf::Document> g_kept_until_exit;
// Defined after the document and therefore destroyed before it, as objects in one source file are
// destroyed in reverse order. The page is released first, then the document it came from.
std::optional<pdf::Page> g_page_until_exit;

TEST(PdfThreads, DocumentsOutlivingTheirThreadsContext) {
    g_kept_until_exit.emplace(pdf::Document::open(fixture("two_lane_nl")));
    g_page_until_exit.emplace(g_kept_until_exit->page(1));
    std::optional<pdf::Document> moved;
    // The thread is joined within this same statement, so it and its thread-local data are gone
    // before the document is first used below.
    std::thread([&] {
        // Opened on a thread that ends before the document is used and dropped elsewhere.
        moved.emplace(pdf::Document::open(fixture("geom_a4")));
    }).join();
    EXPECT_EQ(texts(moved->page(0).words(kTight)).front(), "Beginsaldo");
}

}  // namespace
