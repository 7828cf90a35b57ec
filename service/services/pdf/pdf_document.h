// The service's one PDF reader, over MuPDF. A Document and its Pages may move between
// threads but are used by one thread at a time; each thread gets its own MuPDF context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/pdf/pdf_types.h"

struct fz_document;
struct fz_page;

namespace kestrova::pdf {

class Page;

// Checks, without reading it, that `path` is a regular file (a FIFO or a device would block
// or never end), that it can be opened for reading and that it holds at most kMaxFileBytes.
// Throws PdfError: kFileNotFound, kIo or kTooLarge.
void check_readable_file(const std::filesystem::path& path);
// The same, and the file is not empty and has a PDF header in its first kilobyte: what a file
// must be before anything reads it whole.
void check_pdf_file(const std::filesystem::path& path);

class Document {
  public:
    // Opens a PDF. An encrypted file opens locked: needs_password() is then true and every
    // page access raises kNeedsPassword until authenticate() succeeds.
    static Document open(const std::filesystem::path& path);
    // Opens and unlocks in one step: kNeedsPassword when a password is needed and `password`
    // is empty, kWrongPassword when it is refused. A file that needs none ignores it.
    static Document open(const std::filesystem::path& path, std::string_view password);
    static Document open_memory(std::string bytes);
    // The same file (or bytes) opened again and unlocked as this one was: a document of its own
    // for another thread, which may not use this one. kIo when the file at the path is no
    // longer the one this document reads.
    Document reopen() const;

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    bool needs_password() const { return locked_; }
    bool is_encrypted() const { return encrypted_; }
    // True when the password opens the document (as user or owner).
    bool authenticate(std::string_view password);

    // The pages the file really holds (never the count it claims); kNeedsPassword while
    // locked when the page tree cannot be read before the password.
    int page_count() const;
    PageGeometry page_geometry(int index) const;  // index from 0

    // A text entry of the Info dictionary by its key ("Producer", "CreationDate", ...), as
    // written (dates keep their "D:" form); empty when absent.
    std::string info(std::string_view key) const;
    // The document's XMP packet: the catalog's metadata stream decoded; empty when absent.
    std::string xmp_metadata() const;
    Page page(int index) const;  // index from 0

    // The whole file written again without encryption.
    std::string decrypted_bytes() const;
    // Writes decrypted_bytes() to `dest` (created 0600 when missing, never through a
    // symbolic link); the caller chooses a private location.
    void save_decrypted(const std::filesystem::path& dest) const;

  private:
    // What tells one file from another at a path: a file put in its place differs.
    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stamp_of(const std::filesystem::path& path);
    static Document open_bytes(std::shared_ptr<const std::string> memory);

    Document(fz_document* doc, std::shared_ptr<const std::string> memory);
    void require_unlocked() const;
    // The pages of the page tree, with the errors of an empty or oversized tree.
    int count_pages() const;
    // count_pages() in the constructor, which owns doc_ until it returns.
    void count_pages_or_drop();

    fz_document* doc_ = nullptr;
    std::shared_ptr<const std::string> memory_;  // backing bytes of open_memory
    std::filesystem::path path_;                 // of open(path), for reopen()
    FileStamp stamp_;
    std::string password_;  // the one that unlocked it, for reopen()
    int pages_ = 0;
    bool encrypted_ = false;
    bool locked_ = false;
};

// A page's characters and MuPDF's plain text, as Page::text() and Page::plain_text() give them.
struct PageReading {
    TextPage chars;
    std::string plain_text;
};

class Page {
  public:
    Page(Page&&) noexcept;
    Page& operator=(Page&&) noexcept;
    ~Page();

    const PageGeometry& geometry() const { return geometry_; }

    // MuPDF's own plain text of the page (its line order, its inferred blanks).
    std::string plain_text() const;
    // Every character with its box, font, size, colour and origin.
    TextPage text() const;
    // Both from one interpretation of the page's contents.
    PageReading text_and_plain_text() const;
    std::vector<Span> spans() const;
    std::vector<Word> words(const WordOptions& options = {}) const;
    std::vector<TextLine> lines(const WordOptions& options = {}) const;
    // Horizontal and vertical rules drawn on the page.
    std::vector<Segment> rulings() const;
    std::vector<Table> tables(const TableOptions& options = {}) const;
    // The /Subtype name of each annotation in the page's /Annots, in their order; form
    // widgets are left out (they are fields, not markup).
    std::vector<std::string> annotation_types() const;
    Pixmap render(const RenderOptions& options = {}) const;

  private:
    friend class Document;
    Page(fz_document* doc, fz_page* page, PageGeometry geometry,
         std::shared_ptr<const std::string> memory);

    fz_document* doc_ = nullptr;  // kept alive by a reference of our own
    fz_page* page_ = nullptr;
    std::shared_ptr<const std::string> memory_;
    PageGeometry geometry_;
};

}  // namespace kestrova::pdf
