// kestrova-signed-statement IN.pdf OUT.pdf ROOTS.pem
// Writes IN signed by the test hierarchy's RSA signer to OUT, and the hierarchy's root to ROOTS
// (point the service's SSL_CERT_FILE at it to make the signature verifiable).
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "support/signed_pdf.h"

namespace {

bool write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kestrova-signed-statement IN.pdf OUT.pdf ROOTS.pem\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    using namespace kestrova::testing;
    const TestPki& pki = TestPki::get();
    if (!write(argv[2], sign_pdf(pdf, rsa_signing(pki))) || !write(argv[3], to_pem(pki.root))) {
        std::cerr << "cannot write the output files\n";
        return 1;
    }
    return 0;
}
