/*
 * Downloads a URL with libcurl into a file descriptor, or into a part file moved to its path only
 * on success. HttpGetToFd drives one easy handle through a multi handle in a 50 ms polling loop.
 * OnHeader and OnBody share a Transfer record with that loop. The callbacks or the loop stop the
 * call on a non-2xx answer, the size limit, a write failure, cancellation or the idle limit,
 * recording why in Transfer::stop. The loop's outcome is then mapped to an HttpStatus and an error
 * text.
 */
#include "platform/http/Http.h"

#include "platform/system/PartFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run once before any handle, and call_once keeps concurrent first calls
// from racing.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on HttpGetToFd's stack, and options is borrowed from its caller, so both outlive every
// callback.
struct Transfer {
    CURL* easy = nullptr;
    FILE* file = nullptr;
    const HttpOptions* options = nullptr;
    uint64_t bytes = 0;
    Clock::time_point lastData;
    bool ok2xx = false;      // checked once, at the first body byte
    bool checked = false;
    bool chunked = false;    // the last answer's body comes in chunks
    HttpStatus stop = HttpStatus::Ok; // why a callback ended the call
};

// Called once per header line, for redirect answers too. Resetting chunked at each status line
// leaves only the final answer's encoding. For example, "Transfer-Encoding: gzip, chunked" sets it
// true.
size_t OnHeader(char* line, size_t size, size_t n, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t len = size * n;
    t.lastData = Clock::now();
    // Each answer (a redirect's too) starts with its status line.
    if (len >= 5 && std::memcmp(line, "HTTP/", 5) == 0) t.chunked = false;
    static const char te[] = "transfer-encoding:";
    if (len > sizeof te - 1 && ::strncasecmp(line, te, sizeof te - 1) == 0) {
        // The value keeps its trailing CRLF; the substring search is unaffected.
        std::string value(line + sizeof te - 1, len - (sizeof te - 1));
        for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        t.chunked = value.find("chunked") != std::string::npos;
    }
    return len;
}

// Returning fewer bytes than given makes libcurl abort with a write error. t.stop records the real
// reason, which the result prefers over libcurl's code.
size_t OnBody(char* data, size_t size, size_t n, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t len = size * n;
    t.lastData = Clock::now();
    // The status code is read once, at the first body chunk, and decides for the whole body.
    if (!t.checked) {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        t.ok2xx = code >= 200 && code < 300;
        t.checked = true;
    }
    // An error page is never stored: end the call at its first byte.
    if (!t.ok2xx) {
        t.stop = HttpStatus::HttpError;
        return 0;
    }
    const uint64_t limit = t.options->maxBodyBytes;
    // For example, with a limit of 1000, 900 stored and a 200-byte chunk, 1100 > 1000 stops before
    // writing any of it.
    if (limit && t.bytes + len > limit) {
        t.stop = HttpStatus::TooLarge;
        return 0;
    }
    if (len && std::fwrite(data, 1, len, t.file) != len) {
        t.stop = HttpStatus::File;
        return 0;
    }
    t.bytes += len;
    // An unknown length is reported to the callback as a total of 0.
    if (t.options->progress) {
        curl_off_t total = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        t.options->progress(t.bytes, total > 0 ? static_cast<uint64_t>(total) : 0);
    }
    return len;
}

// Builds the comma list that the *_PROTOCOLS_STR options take, for example {"https","http"}
// becomes "https,http".
std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : ",") + p;
    return s;
}

HttpStatus FromCurl(CURLcode rc, CURL* easy)
{
    switch (rc) {
    case CURLE_OK: return HttpStatus::Ok;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpStatus::BadRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return HttpStatus::Connect;
    // A time-out with no connect time recorded means the connection never opened, so it counts as
    // Connect.
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
        return connected > 0 ? HttpStatus::Timeout : HttpStatus::Connect;
    }
    case CURLE_FILESIZE_EXCEEDED: return HttpStatus::TooLarge;
    case CURLE_TOO_MANY_REDIRECTS: return HttpStatus::Redirects;
    default: return HttpStatus::Transfer;
    }
}

} // namespace

const char* HttpStatusName(HttpStatus status)
{
    switch (status) {
    case HttpStatus::Ok: return "ok";
    case HttpStatus::BadRequest: return "bad request";
    case HttpStatus::Connect: return "cannot connect";
    case HttpStatus::Timeout: return "timed out";
    case HttpStatus::TooLarge: return "body too large";
    case HttpStatus::HttpError: return "http error";
    case HttpStatus::Cancelled: return "cancelled";
    case HttpStatus::File: return "cannot write the file";
    case HttpStatus::Redirects: return "too many redirects";
    case HttpStatus::Transfer: return "transfer failed";
    }
    return "?";
}

// errno still holds PartFile::Create's failure when it is read.
HttpResult HttpGetToFile(const std::string& url, const std::string& path, const HttpOptions& options)
{
    PartFile part;
    if (!part.Create(path)) {
        HttpResult result;
        result.status = HttpStatus::File;
        result.error = "cannot create a part file beside " + path + ": " + std::strerror(errno);
        return result;
    }
    HttpResult result = HttpGetToFd(url, part.Fd(), options);
    if (result.ok() && !part.Commit(path)) {
        result.status = HttpStatus::File;
        result.error = "cannot rename to " + path;
    }
    return result; // a part file not committed is removed with it
}

// The descriptor is truncated and rewound, then duplicated, so fclose closes only the copy and the
// caller keeps fd. Nothing is fetched when no scheme is allowed.
HttpResult HttpGetToFd(const std::string& url, int fd, const HttpOptions& options)
{
    HttpResult result;
    if (options.schemes.empty()) {
        result.status = HttpStatus::BadRequest;
        result.error = "no scheme allowed";
        return result;
    }
    GlobalInit();

    Transfer t;
    const int own = fd >= 0 && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 ? ::dup(fd) : -1;
    t.file = own >= 0 ? ::fdopen(own, "wb") : nullptr;
    if (!t.file) {
        if (own >= 0) ::close(own);
        result.status = HttpStatus::File;
        result.error = std::string("cannot write the file: ") + std::strerror(errno);
        return result;
    }
    t.options = &options;
    t.easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = nullptr;
    for (const std::string& h : options.headers) headers = curl_slist_append(headers, h.c_str());

    char errbuf[CURL_ERROR_SIZE] = {};
    const std::string schemes = Join(options.schemes);
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    // Redirects are limited to the same schemes, so a redirect cannot switch to one that was not
    // allowed.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, schemes.c_str());
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, schemes.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    if (!options.agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options.agent.c_str());
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // An empty proxy string turns off any proxy, including those from the environment.
    if (!options.useEnvironmentProxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (options.connectTimeoutMs) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    if (options.totalTimeoutMs) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    // libcurl refuses a body whose announced length is over the limit; OnBody enforces it for
    // unannounced lengths.
    if (options.maxBodyBytes)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_multi_add_handle(multi, e);

    // The multi loop wakes every 50 ms, so the cancel flag and the idle limit
    // end a stalled call promptly whatever libcurl is waiting for.
    t.lastData = Clock::now();
    CURLcode rc = CURLE_OK;
    bool finished = false;
    for (;;) {
        int running = 0;
        // A multi error leaves finished false, which reports Transfer.
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                rc = msg->data.result;
                finished = true;
            }
        }
        if (finished || !running) break;
        if (options.cancel && options.cancel->load()) {
            t.stop = HttpStatus::Cancelled;
            break;
        }
        if (options.idleTimeoutMs &&
            Clock::now() - t.lastData >= std::chrono::milliseconds(options.idleTimeoutMs)) {
            t.stop = HttpStatus::Timeout;
            std::snprintf(errbuf, sizeof errbuf, "no data for %u ms", options.idleTimeoutMs);
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    // Read even on failure, when there may be no answer code at all.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.httpCode);
    result.bytes = t.bytes;

    // A callback's reason comes first because libcurl reports those stops as a write error. The
    // 2xx check covers an empty body, where OnBody never ran.
    if (t.stop != HttpStatus::Ok) result.status = t.stop;
    else if (!finished) result.status = HttpStatus::Transfer;
    else if (rc != CURLE_OK) result.status = FromCurl(rc, e);
    else if (result.httpCode < 200 || result.httpCode >= 300) result.status = HttpStatus::HttpError; // empty error page
    else result.status = HttpStatus::Ok;
    if (result.status == HttpStatus::Cancelled) result.error = "cancelled";
    else if (result.status == HttpStatus::HttpError) result.error = "status " + std::to_string(result.httpCode);
    else if (result.status == HttpStatus::TooLarge) result.error = "body over " + std::to_string(options.maxBodyBytes) + " bytes";
    else if (errbuf[0]) result.error = errbuf;
    else if (rc != CURLE_OK) result.error = curl_easy_strerror(rc);

    // A body counts as delimited when it was chunked or its length was announced. The length is -1
    // when none came, so a body ended by closing the connection is not delimited.
    if (result.ok()) {
        curl_off_t length = -1;
        curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        result.delimited = t.chunked || length >= 0;
    }
    curl_multi_remove_handle(multi, e);
    curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);

    // fclose flushes the buffered body, so a failure here still turns success into a file error.
    const bool closed = std::fclose(t.file) == 0;
    if (result.ok() && !closed) {
        result.status = HttpStatus::File;
        result.error = "cannot write the file";
    }
    return result;
}

} // namespace plat
