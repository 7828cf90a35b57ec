#include "support/report_readers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/sidecar_process.h"

namespace kestrova::testing {

namespace fs = std::filesystem;

CommandResult run_command(const std::vector<std::string>& argv) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    CommandResult r;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
        r.output.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string pdf_text(const std::string& pdf, int page) {
    std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8"};
    if (page > 0) {
        argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    }
    argv.insert(argv.end(), {pdf, "-"});
    return run_command(argv).output;
}

std::map<std::string, std::string> pdf_info(const std::string& pdf) {
    std::map<std::string, std::string> out;
    std::istringstream in(run_command({"pdfinfo", "-enc", "UTF-8", pdf}).output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ')
            ++v;
        out[line.substr(0, colon)] = line.substr(v);
    }
    return out;
}

std::vector<PdfFont> pdf_fonts(const std::string& pdf) {
    std::vector<PdfFont> fonts;
    std::istringstream in(run_command({"pdffonts", pdf}).output);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (++n <= 2) continue;  // heading and rule
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        if (w.size() < 7) continue;
        // name type [type2] encoding emb sub uni object ID: "emb" is the fifth from the end.
        PdfFont f;
        f.name = w[0];
        f.type = w[1];
        f.embedded = w[w.size() - 5] == "yes";
        fonts.push_back(f);
    }
    return fonts;
}

bool qpdf_check(const std::string& pdf, std::string* output) {
    auto r = run_command({"qpdf", "--check", pdf});
    if (output) *output = r.output;
    return r.status == 0;
}

std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> libreoffice_sheets(
    const std::string& xlsx) {
    const std::string work = make_temp_dir("kestrova-lo-");
    const std::string profile = "file://" + work + "/profile";
    const std::string out = work + "/out";
    fs::create_directories(out);
    // Comma, double quote, UTF-8, and -1 as the sheet number: every sheet to its own file.
    auto r = run_command({"soffice", "-env:UserInstallation=" + profile, "--headless",
                          "--norestore", "--convert-to",
                          ("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,"
                           "false,-1"),
                          "--outdir", out, xlsx});
    if (r.status != 0) throw std::runtime_error("LibreOffice failed: " + r.output);
    const std::string stem = fs::path(xlsx).stem().string();
    // LibreOffice names the files <stem>-<sheet>.csv; the workbook gives the order.
    std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> sheets;
    const std::string book = zip_member(xlsx, "xl/workbook.xml");
    size_t pos = 0;
    while ((pos = book.find("<sheet name=\"", pos)) != std::string::npos) {
        pos += 13;
        const size_t end = book.find('"', pos);
        std::string name = book.substr(pos, end - pos);
        for (auto [ent, ch] : std::vector<std::pair<std::string, std::string>>{
                 {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}) {
            size_t p;
            while ((p = name.find(ent)) != std::string::npos)
                name.replace(p, ent.size(), ch);
        }
        std::ifstream f(out + "/" + stem + "-" + name + ".csv", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        sheets.emplace_back(name, read_csv(ss.str()));
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return sheets;
}

std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !field.empty()) row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

std::string zip_member(const std::string& zip, const std::string& member) {
    return run_command({"unzip", "-p", zip, member}).output;
}

std::vector<std::string> zip_members(const std::string& zip) {
    std::vector<std::string> out;
    std::istringstream in(run_command({"unzip", "-Z1", zip}).output);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace kestrova::testing
