// Writes statement PDFs and their truth files for tests and benchmarks.
//
//   statement-fixtures --out DIR [NAME...]    built-in layouts (all but the scans when no name
//                                              is given)
//   statement-fixtures --layout FILE --out DIR  a layout description of one's own
//   statement-fixtures --list                  names of the built-in layouts
//   statement-fixtures --print NAME            a built-in description, with its base applied
#include <mupdf/fitz.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "fixture.h"
#include "scan_layouts.h"

namespace {

int usage() {
    std::cerr
        << "usage: statement-fixtures --out DIR [NAME...] | --layout FILE --out DIR | --list | "
           "--print NAME\n";
    return 2;
}

// Writes under a sibling name ending in ".part" and renames at the end, so a half-written file
// does not stand under the final name. When the write throws, the partial file stays behind under
// its ".part" name.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path tmp = path.string() + ".part";
    {
        // The inner scope ends before the rename, so the stream is flushed and closed by the time
        // the file takes its final name.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    std::filesystem::rename(tmp, path);
}

// The file names come from the built fixture's name, not from the command line, so two
// descriptions of one name overwrite each other in `dir`.
void emit(fz_context* ctx, const fixtures::Metrics& metrics, const fixtures::Json& description,
          const std::filesystem::path& dir) {
    const fixtures::Fixture fx = fixtures::build_fixture(ctx, metrics, description);
    write_file(dir / (fx.name + ".pdf"), fx.pdf);
    write_file(dir / (fx.name + ".truth.json"), fx.truth.dump(2) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_dir, layout_file, print_name;
    bool list = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value matches only when another argument follows. A trailing
        // "--out" also misses the branch for names, because it starts with '-', and so ends in the
        // usage text.
        if (a == "--out" && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (a == "--layout" && i + 1 < argc) {
            layout_file = argv[++i];
        } else if (a == "--print" && i + 1 < argc) {
            print_name = argv[++i];
        } else if (a == "--list") {
            list = true;
        } else if (!a.empty() && a[0] != '-') {
            names.push_back(a);
        } else {
            return usage();
        }
    }
    try {
        // Listing and printing come before the check for --out, since neither writes a file.
        if (list) {
            for (const auto& [name, text] : fixtures::presets())
                std::cout << name << "\n";
            return 0;
        }
        if (!print_name.empty()) {
            std::cout << fixtures::resolve(fixtures::Json{{"base", print_name}}).dump(2) << "\n";
            return 0;
        }
        if (out_dir.empty()) return usage();
        std::filesystem::create_directories(out_dir);

        fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (ctx == nullptr) throw std::runtime_error("cannot start MuPDF");
        int status = 0;
        {
            // The metrics are built from the context, so this scope ends their life before
            // fz_drop_context runs.
            const fixtures::Metrics metrics(ctx);
            // A layout file wins over names: names given beside it are not drawn.
            if (!layout_file.empty()) {
                std::ifstream in(layout_file);
                if (!in) throw std::runtime_error("cannot read " + layout_file);
                emit(ctx, metrics, fixtures::Json::parse(in), out_dir);
            } else {
                if (names.empty()) {
                    for (const auto& [name, text] : fixtures::presets())
                        if (!fixtures::drawn_only_when_named(name)) names.push_back(name);
                }
                for (const std::string& name : names) {
                    // Base and name are the same string, so the output files are called after the
                    // preset.
                    emit(ctx, metrics, fixtures::Json{{"name", name}, {"base", name}}, out_dir);
                }
            }
        }
        fz_drop_context(ctx);
        return status;
    } catch (const std::exception& e) {
        std::cerr << "statement-fixtures: " << e.what() << "\n";
        return 1;
    }
}
