// One opened document whose pages are read once: the characters, the word layouts, the rows,
// the plain text and the ruled tables of a page are each extracted on first use and kept, so
// every reader of one request (the authenticity gate, the cascade's strategies, the
// column-first engine) shares them. The characters are read alone (most requests never need
// MuPDF's plain text); the plain text asked for first comes with the characters from one
// interpretation of the page's contents. Used by one thread at a time.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/pdf/pdf_document.h"

namespace kestrova::pdf {

// The part of a document's text a reader may see: the pages before `end_page` whole, page
// `end_page` above `end_y` (none of it when `end_y` is 0), less the bands in `dropped`. Pages
// from the first one holding none of it on are gone.
struct TextRegion {
    struct Band {
        int page = 0;  // index from 0
        double y0 = 0, y1 = 0;
    };
    int end_page = 0;  // index from 0
    double end_y = 0;
    std::vector<Band> dropped;

    int page_count() const { return end_y > 0 ? end_page + 1 : end_page; }
    // Whether a box of page `index` lies in the region (by its middle).
    bool keeps(int index, const Rect& box) const;
    // Whether page `index` is shown whole.
    bool whole(int index) const;
};

class CachedDocument {
  public:
    CachedDocument(Document doc, std::filesystem::path path);
    // A view of `base` that shows only `region`'s text (characters, words, rows, plain text,
    // tables); its pages' drawing is base's. The view keeps base open.
    CachedDocument(std::shared_ptr<CachedDocument> base, TextRegion region);
    CachedDocument(const CachedDocument&) = delete;
    CachedDocument& operator=(const CachedDocument&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const Document& document() const { return base_ ? base_->document() : *doc_; }
    int page_count() const;

    // Index from 0. Each is computed on first use; pages are kept by index as they are read,
    // so nothing is sized by the page count.
    const Page& page(int index);
    const PageGeometry& geometry(int index) { return page(index).geometry(); }
    const TextPage& chars(int index);
    const std::vector<Word>& words(int index, const WordOptions& options = {});
    const std::vector<TextLine>& lines(int index, const WordOptions& options = {});
    const std::string& plain_text(int index);
    // With each table's page number set.
    const std::vector<Table>& tables(int index);

    // Reads the characters of every page not read yet, on several threads when there are
    // enough pages (each thread with a document of its own and this thread's time limit), so
    // chars() finds them; returns how many it read. A page that fails is left unread, as are
    // those after it that no reader had started: chars() reads each again and fails as it
    // would alone. A view reads its base's pages it shows. The words and rows of each of
    // `layouts` are built with each page read (on a view, by words() and lines() as before).
    int read_all_chars(const std::vector<WordOptions>& layouts = {});

  private:
    struct Layout {
        WordOptions options;
        std::optional<std::vector<Word>> words;
        std::optional<std::vector<TextLine>> lines;
    };
    struct Entry {
        std::optional<Page> page;
        std::optional<TextPage> chars;
        std::vector<Layout> layouts;  // one per word options asked for (few)
        std::optional<std::string> plain;
        std::optional<std::vector<Table>> tables;
    };
    Entry& entry(int index);
    // read_all_chars() over pages [0, count) of a document that is no view.
    int read_chars_before(int count, const std::vector<WordOptions>& layouts);
    Layout& layout(int index, const WordOptions& options);
    static bool has_layout(const Entry& e, const WordOptions& options);

    std::optional<Document> doc_;
    std::shared_ptr<CachedDocument> base_;
    std::optional<TextRegion> region_;
    std::filesystem::path path_;
    std::map<int, Entry> pages_;
};

// Opens `path` (unlocked with `password` when it needs one) as a cached document.
std::shared_ptr<CachedDocument> open_cached(const std::filesystem::path& path,
                                            std::string_view password = {});

// While a scope lives, every reader on this thread that asks for `doc`'s path through
// shared_document() gets `doc` itself: one request opens and reads its statement once, even
// where its readers only know the path. Scopes nest; the innermost one for a path wins.
class SharedScope {
  public:
    explicit SharedScope(std::shared_ptr<CachedDocument> doc);
    ~SharedScope();
    SharedScope(const SharedScope&) = delete;
    SharedScope& operator=(const SharedScope&) = delete;

  private:
    std::shared_ptr<CachedDocument> doc_;
};

// The document of an enclosing SharedScope for `path`, else a newly opened one. Throws what
// Document::open throws (kNeedsPassword, kWrongPassword, ...).
std::shared_ptr<CachedDocument> shared_document(const std::filesystem::path& path,
                                                std::string_view password = {});

}  // namespace kestrova::pdf
