#pragma once
// HTTP(S) requests and downloads. Answers arrive later, on the event thread, each to its own
// caller, in whatever order the network gives them. Certificate verification is always on.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "runtime/files.h"
#include "runtime/lifetime.h"

namespace lark::rt {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    // 0 takes the platform default.
    int timeoutMs = 0;
};

struct HttpResponse {
    // True when no HTTP answer came at all (refused, timed out, TLS failure, bad address).
    bool isError = false;
    std::string errorMessage;
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct DownloadResult {
    bool isError = false;
    std::string errorMessage;
    int status = 0;
    std::map<std::string, std::string> headers;  // of the answer, names in lower case
    Directory directory = Directory::Temporary;
    std::string filename;  // set only when the file was written
};

class Http {
  public:
    using RequestId = std::uint64_t;
    virtual ~Http() = default;

    virtual RequestId request(HttpRequest req, std::function<void(const HttpResponse&)> done) = 0;
    // Saves the body of a 2xx answer as the file; any other outcome leaves no file behind
    // (and keeps a file that was already there).
    virtual RequestId download(HttpRequest req, Directory dir, std::string filename,
                               std::function<void(const DownloadResult&)> done) = 0;
    // The callback of a cancelled request is never called.
    virtual void cancel(RequestId id) = 0;

    // The same, with the answer dropped once the guard has expired (runtime/lifetime.h).
    RequestId request(HttpRequest req, std::function<void(const HttpResponse&)> done, Guard guard) {
        return request(std::move(req), guarded(std::move(guard), std::move(done)));
    }
    RequestId download(HttpRequest req, Directory dir, std::string filename,
                       std::function<void(const DownloadResult&)> done, Guard guard) {
        return download(std::move(req), dir, std::move(filename),
                        guarded(std::move(guard), std::move(done)));
    }
};

}  // namespace lark::rt
