#pragma once
// The TLS settings every client of this folder uses: the system's authorities plus, when
// given, those of an extra PEM file. Peer verification stays on in every case.
#include <QSslConfiguration>
#include <string>

namespace lark::net::detail {

struct TlsSettings {
    QSslConfiguration configuration;
    std::string error;  // why the extra file could not be used; empty when fine
};

TlsSettings tlsSettings(const std::string& extraCaFile);

}  // namespace lark::net::detail
