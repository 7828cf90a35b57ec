/*
 * Runs command-line tools as child processes and turns what they print, or the files they write,
 * into values a test can compare. The readers build an argv, run_command runs it and decides
 * whether a crash earns a second run, and run_once does the fork, the capture and the wait.
 * Reading a workbook chains several steps: soffice writes CSV files, unzip yields the sheet order
 * and read_csv parses the rows. qpdf_check and libreoffice_sheets judge the exit status; the other
 * readers parse whatever output came.
 */
#include "support/report_readers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "support/sidecar_process.h"

namespace kestrova::testing {

namespace fs = std::filesystem;

namespace {

// Used to decode shell-style statuses: 139 is 128 + 11, a SIGSEGV on Linux, while 143 (SIGTERM)
// stays an ordinary status. A signal that ends the direct child counts whichever it is.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};
constexpr int kShellSignalBase = 128;

struct Run {
    int status = -1;  // the exit status, or -1 when it ended by a signal
    int signal = 0;   // the signal that ended it
    std::string output;
};

Run run_once(const std::vector<std::string>& argv, bool with_stderr) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        if (with_stderr) ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs the closing null and returns only on failure. _exit(127) then leaves
        // without running the exit handlers and static destructors inherited from the test
        // program.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    Run r;
    char buf[8192];
    ssize_t n;
    // Drained to end of file before waiting: a child with more output than the pipe holds would
    // otherwise block while the parent waits for it. The end comes because the parent has closed
    // its own write end.
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
        r.output.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    // A launcher script (soffice) reports the crash of the program it ran as 128 + signal.
    for (int sig : kCrashSignals) {
        if (r.status == kShellSignalBase + sig) r.signal = sig;
    }
    return r;
}

// One LibreOffice at a time across every test program of the build: many starting at once with
// new profiles on a fresh machine have aborted it. Held by a lock on a file in the build tree.
class ToolLock {
  public:
    explicit ToolLock(const std::string& tool) {
        fs::create_directories(KESTROVA_TEST_LOCK_DIR);
        const std::string path = std::string(KESTROVA_TEST_LOCK_DIR) + "/" + tool + ".lock";
        // The lock belongs to the open file, so O_CLOEXEC matters: a started program that
        // inherited the descriptor could keep the lock after this object is gone. Closing the
        // descriptor releases it, also when the test program dies.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) throw std::runtime_error("cannot lock " + path);
        }
    }
    ~ToolLock() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    ToolLock(const ToolLock&) = delete;
    ToolLock& operator=(const ToolLock&) = delete;

  private:
    int fd_ = -1;
};

// Programs heavy enough that only one of each runs at a time.
bool runs_alone(const std::string& program) {
    return program == "soffice" || program == "libreoffice";
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, Streams streams) {
    // Declared outside both runs, so the second run keeps the lock taken for the first. An empty
    // argv throws from at(0) before anything starts.
    std::optional<ToolLock> lock;
    if (runs_alone(argv.at(0))) lock.emplace(argv[0]);
    const bool with_stderr = streams == Streams::both;
    const Run first = run_once(argv, with_stderr);
    // A non-zero exit status is an answer for the caller to judge, including 127 when the program
    // could not be started; it is not run again.
    if (first.signal == 0) return {first.status, first.output};
    // A crash of the program itself, not a wrong answer: it gets one more run, and the crash
    // stays in the test's output.
    const std::string crash = "[" + argv[0] + " ended by signal " + std::to_string(first.signal) +
                              "; run once more] " + first.output;
    std::cerr << crash << std::endl;
    const Run second = run_once(argv, with_stderr);
    if (second.signal != 0) {
        throw std::runtime_error(crash + "\n[" + argv[0] + " ended by signal " +
                                 std::to_string(second.signal) + " again] " + second.output);
    }
    return {second.status, second.output};
}

std::string pdf_text(const std::string& pdf, int page) {
    std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8"};
    // First and last page are set to the same number: page 3 gives "-f 3 -l 3". The closing "-"
    // sends the text to stdout instead of a file.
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
        // Split at the first colon, so a value such as a time "10:15:00" keeps its own colons. A
        // repeated field name keeps its last value.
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
        // Counted from the end because a type may be two words: "F Type 1C WinAnsi yes yes no 7 0"
        // has 9 words, so index 4 is "yes". The type field above takes the first word alone, here
        // "Type".
        f.embedded = w[w.size() - 5] == "yes";
        fonts.push_back(f);
    }
    return fonts;
}

bool qpdf_check(const std::string& pdf, std::string* output) {
    // qpdf exits with 3 when it found warnings but no errors, so such a file gives false too.
    auto r = run_command({"qpdf", "--check", pdf});
    if (output) *output = r.output;
    return r.status == 0;
}

std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> libreoffice_sheets(
    const std::string& xlsx) {
    const std::string work = make_temp_dir("kestrova-lo-");
    // A profile inside the fresh work folder keeps this run from handing its job to a LibreOffice
    // already open under the user's profile.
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
        // 13 is the length of the searched text, which leaves pos on the first character of the
        // name.
        pos += 13;
        const size_t end = book.find('"', pos);
        std::string name = book.substr(pos, end - pos);
        // The XML holds names escaped while the file names use the plain characters: "A &amp; B"
        // is looked up as "A & B".
        for (auto [ent, ch] : std::vector<std::pair<std::string, std::string>>{
                 {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}) {
            size_t p;
            while ((p = name.find(ent)) != std::string::npos)
                name.replace(p, ent.size(), ch);
        }
        // A file that cannot be opened reads as empty text, so its sheet is still listed, with no
        // rows.
        std::ifstream f(out + "/" + stem + "-" + name + ".csv", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        sheets.emplace_back(name, read_csv(ss.str()));
    }
    // The error code keeps a failed cleanup from throwing away sheets already read. After an
    // earlier throw, the folder goes when the test program ends, as make_temp_dir registered it.
    std::error_code ec;
    fs::remove_all(work, ec);
    return sheets;
}

std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // `any` records that the current row has begun, which an empty `field` alone cannot show: a
    // line holding just "" is one empty field, while a blank line is a row without fields.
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
            // After a trailing comma `any` is still true, so "a," gives two fields, the second
            // empty.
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
    // Keeps a last row that has no line break. Text that ends in a line break has reset both
    // variables and adds nothing.
    if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

std::string zip_member(const std::string& zip, const std::string& member) {
    return run_command({"unzip", "-p", zip, member}).output;
}

// -Z1 prints bare member names, one per line, without the heading and totals of the usual listing.
std::vector<std::string> zip_members(const std::string& zip) {
    std::vector<std::string> out;
    std::istringstream in(run_command({"unzip", "-Z1", zip}).output);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace kestrova::testing
