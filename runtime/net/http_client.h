#pragma once
// The HTTP client both hosts use: QNetworkAccessManager behind rt::Http. Answers come through
// the Qt event loop of the thread that made the client, each to its own caller.
#include <cstddef>
#include <memory>
#include <string>

#include "runtime/files.h"
#include "runtime/http.h"

namespace lark::net {

struct HttpOptions {
    // Applies to requests whose timeoutMs is 0; counts from the start to the whole answer.
    int defaultTimeoutMs = 30'000;
    // An answer body above this size ends the request with an error instead of filling memory.
    std::size_t maxBodyBytes = 16u * 1024u * 1024u;
    // A PEM file of extra certificate authorities trusted besides the system's, for a private
    // or test server. Verification itself cannot be turned off.
    std::string extraCaFile;
};

class QtHttp final : public rt::Http {
  public:
    // Downloads are written through files, so they replace their target atomically.
    QtHttp(const rt::Files& files, HttpOptions options = {});
    ~QtHttp() override;
    QtHttp(const QtHttp&) = delete;
    QtHttp& operator=(const QtHttp&) = delete;

    RequestId request(rt::HttpRequest req,
                      std::function<void(const rt::HttpResponse&)> done) override;
    RequestId download(rt::HttpRequest req, rt::Directory dir, std::string filename,
                       std::function<void(const rt::DownloadResult&)> done) override;
    void cancel(RequestId id) override;

    std::size_t inFlight() const;
    // Why the extra CA file could not be used; empty when it was loaded or none was given.
    const std::string& caFileError() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lark::net
