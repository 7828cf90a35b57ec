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

class CachedDocument {
  public:
    CachedDocument(Document doc, std::filesystem::path path);
    CachedDocument(const CachedDocument&) = delete;
    CachedDocument& operator=(const CachedDocument&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const Document& document() const { return doc_; }
    int page_count() const { return doc_.page_count(); }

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
    Layout& layout(int index, const WordOptions& options);

    Document doc_;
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
