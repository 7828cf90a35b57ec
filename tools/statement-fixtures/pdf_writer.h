// The MuPDF side of the fixture generator: font metrics, page assembly, rasterising,
// encryption.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct fz_context;
struct fz_font;

namespace fixtures {

enum class Font { kRegular, kBold };

// Metrics of the standard Helvetica faces, taken from the fonts MuPDF substitutes for
// them, and written into each font's /Widths so that every reader measures the same.
class Metrics {
  public:
    explicit Metrics(fz_context* ctx);
    ~Metrics();
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    double width(Font font, std::string_view utf8, double size) const;
    double ascender(Font font) const;                 // fraction of the size, above the baseline
    double descender(Font font) const;                // fraction of the size, negative below it
    const std::vector<int>& widths(Font font) const;  // WinAnsi 32..255, 1/1000 em

  private:
    fz_context* ctx_;
    fz_font* fonts_[2] = {nullptr, nullptr};
    std::vector<int> widths_[2];
};

// Text in the single-byte encoding the page fonts use; throws on a character outside it.
std::string encode_winansi(std::string_view utf8);
// The text as a PDF string operand, e.g. "(Saldo \\(EUR\\))".
std::string pdf_text_operand(std::string_view utf8);

struct PagePlan {
    double width = 0;  // displayed size in points
    double height = 0;
    double origin_x = 0;  // lower-left corner of the media box
    double origin_y = 0;
    int rotate = 0;
    std::string content;  // drawing operators in the displayed frame, PDF convention (y up)
};

struct WriteOptions {
    bool image_only = false;
    int image_dpi = 150;
    std::string encryption;  // "", "aes-256", "aes-128", "rc4-128"
    std::string user_password;
    std::string owner_password;
};

std::string write_pdf(fz_context* ctx, const Metrics& metrics, const std::vector<PagePlan>& pages,
                      const WriteOptions& options);

}  // namespace fixtures
