#include "runtime/net/tls.h"

#include <QSslCertificate>
#include <cstdio>

namespace lark::net::detail {

TlsSettings tlsSettings(const std::string& extraCaFile) {
    TlsSettings s{QSslConfiguration::defaultConfiguration(), {}};
    s.configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (extraCaFile.empty()) return s;
    const auto certs = QSslCertificate::fromPath(QString::fromStdString(extraCaFile), QSsl::Pem);
    if (certs.isEmpty()) {
        s.error = "no certificate could be read from " + extraCaFile;
        std::fprintf(stderr, "tls: %s\n", s.error.c_str());
    } else {
        s.configuration.addCaCertificates(certs);
    }
    return s;
}

}  // namespace lark::net::detail
