#pragma once
// HTTP GET into a file, in place of the WinInet calls. Every limit of a call
// is an option of that call, so the client's billboard and the launcher's
// archive downloads share one layer with different bounds. The body goes to
// a part file beside the target (platform/system/PartFile.h) and replaces
// the target only when the whole body of a 2xx answer has arrived; on any
// failure nothing is left.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

struct HttpOptions {
    std::string agent;                           // User-Agent; empty sends none
    std::vector<std::string> headers;            // extra request headers, "Name: value"
    std::vector<std::string> schemes{"http"};    // allowed for the URL and every redirect
    int maxRedirects = 0;                        // 0: a redirect is an answer, not followed
    uint32_t connectTimeoutMs = 10000;           // 0: no limit
    uint32_t idleTimeoutMs = 15000;              // longest time without a byte; 0: no limit
    uint32_t totalTimeoutMs = 60000;             // the whole call; 0: no limit
    uint64_t maxBodyBytes = 0;                   // 0: no limit
    bool useEnvironmentProxy = true;             // http_proxy, no_proxy and their kin
    const std::atomic<bool>* cancel = nullptr;   // set from any thread to end the call
    // Called on the calling thread as bytes arrive (total 0 when unknown).
    std::function<void(uint64_t received, uint64_t total)> progress;
};

enum class HttpStatus {
    Ok,          // a 2xx body was stored
    BadRequest,  // malformed URL or a scheme not allowed
    Connect,     // host not found, refused, or the connect time-out
    Timeout,     // idle or total time-out
    TooLarge,    // the body passed maxBodyBytes
    HttpError,   // the server answered with a status outside 2xx; nothing stored
    Cancelled,   // the cancel flag was set
    File,        // the target or its temporary file could not be written
    Redirects,   // more redirects than maxRedirects (a loop)
    Transfer,    // any other failure (connection closed mid-body, bad answer)
};

struct HttpResult {
    HttpStatus status = HttpStatus::Transfer;
    long httpCode = 0;      // the last answer's status, 0 when none came
    uint64_t bytes = 0;     // body bytes received
    std::string error;      // a short reason for logs
    // The answer said where its body ends (a Content-Length, or chunks with
    // their last one), so a whole body is known to be whole; false for a
    // body that ended where the server closed the connection.
    bool delimited = false;
    bool ok() const { return status == HttpStatus::Ok; }
};

// GETs url into path. Blocking; ends on the time-outs or the cancel flag.
HttpResult HttpGetToFile(const std::string& url, const std::string& path, const HttpOptions& options);
// GETs url into the open file fd from its start (a part file of the caller's,
// which keeps or removes it): the file holds the whole body only when the
// result is ok.
HttpResult HttpGetToFd(const std::string& url, int fd, const HttpOptions& options);

const char* HttpStatusName(HttpStatus status);

} // namespace plat
