# Imported targets for the system libraries (Debian 12 packages installed by scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# OCR of scanned statements.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
find_package(nlohmann_json 3.11 REQUIRED)
# The reader for large request bodies.
find_package(simdjson 3.0 REQUIRED)

# MuPDF is static only on Debian; its .pc file is stale, so list the libraries by hand.
find_library(MUPDF_LIB mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB mupdf-third REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET
  libopenjp2 jbig2dec libjpeg harfbuzz freetype2 zlib gumbo)
find_library(MUJS_LIB mujs REQUIRED)
add_library(kestrova_mupdf INTERFACE)
target_link_libraries(kestrova_mupdf INTERFACE
  ${MUPDF_LIB} ${MUPDF_THIRD_LIB} ${MUJS_LIB} PkgConfig::MUPDF_DEPS m)

# Report PDFs: cairo draws, pango lays out text, fontconfig finds the shipped fonts.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig)
# Report workbooks.
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
# Rewriting the number texts libxlsxwriter stores (inflate and deflate of the members).
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
