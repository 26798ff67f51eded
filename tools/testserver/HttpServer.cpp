/*
 * Runs a scriptable HTTP double on the loopback address, one request per connection. Accept polls
 * the listening socket and starts one Serve thread per connection. Serve reads and parses the
 * request, picks a body (a demo store page first, then a file below the root, else a small error
 * page), applies the last rule whose path matches, records and logs the request, and only then
 * delays, holds, stalls, trickles or chunks the answer. Rules, releases, open sockets, workers,
 * records and the busy count share m_mu. m_cv wakes every timed or held wait on Stop or Release.
 */
#include "testserver/HttpServer.h"
#include "testserver/TestServer.h"
#include "testserver/DemoPayPages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace testserver {

namespace {

// A head still without its blank line after 64 KiB ends the read, and the request is answered 400.
constexpr size_t kMaxHead = 64 * 1024;
// Content-Length is capped at 1 MiB, so a larger announced form is read and parsed only up to that
// size.
constexpr size_t kMaxForm = 1024 * 1024;

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A '%' not followed by two hex digits is kept as is, so "%4" stays "%4". '+' becomes a space only
// for fields; the path keeps its '+'.
std::string PercentDecode(const std::string& s, bool plusIsSpace)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) << 4 | HexDigit(s[i + 2]));
            i += 2;
        } else if (plusIsSpace && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits on '&' and skips empty parts, so "a=1&&b" gives ("a","1") and ("b",""). The break after
// the last part ends the loop; empty text gives no fields.
void ParseFields(const std::string& text, std::vector<std::pair<std::string, std::string>>* out)
{
    size_t i = 0;
    while (i <= text.size() && !text.empty()) {
        size_t amp = text.find('&', i);
        if (amp == std::string::npos) amp = text.size();
        std::string part = text.substr(i, amp - i);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string name = part.substr(0, eq), value = eq == std::string::npos ? "" : part.substr(eq + 1);
            out->emplace_back(PercentDecode(name, true), PercentDecode(value, true));
        }
        i = amp + 1;
        if (amp == text.size()) break;
    }
}

// Two upper-case digits per byte, so a byte 0x0A logs as "0A".
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Any code not listed, such as one set by a status rule, gets the reason text "Status".
const char* Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Loops until every byte is out, because send may write only part. MSG_NOSIGNAL makes a closed
// peer come back as an error rather than SIGPIPE. EINTR retries.
bool SendAll(int fd, const char* p, size_t n)
{
    while (n) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A request path names a file below the root only: no "..", no empty root.
bool MapPath(const std::string& root, const std::string& path, std::string* file)
{
    // The root is joined by plain concatenation, so the path's leading '/' is the separator: root
    // "/srv" and "/a/b.asp" give "/srv/a/b.asp".
    if (root.empty() || path.empty() || path[0] != '/') return false;
    std::istringstream parts(path);
    std::string part;
    // Only a whole ".." segment is refused; "a..b" or "..." pass.
    while (std::getline(parts, part, '/'))
        if (part == "..") return false;
    if (path.find('\0') != std::string::npos) return false;
    *file = root + path;
    return true;
}

// The pages of the web host (.asp, .do, .html) are HTML; everything else
// goes as bytes.
const char* ContentTypeFor(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // A dot counts only when no '/' follows it, so "/dir.v/file" has no extension. The comparison
    // ignores case, so ".ASP" is also HTML.
    const std::string ext = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : Lower(path.substr(dot));
    if (ext == ".asp" || ext == ".do" || ext == ".html" || ext == ".htm") return "text/html";
    return "application/octet-stream";
}

} // namespace

// Names are stored lower-cased, so the caller must pass a lower-case name. The first match wins; a
// missing header gives an empty string.
std::string HttpRequest::Header(const std::string& lowerName) const
{
    for (const auto& h : headers)
        if (h.first == lowerName) return h.second;
    return {};
}

std::string HttpLogLine(const HttpRequest& r)
{
    std::string line = "http " + r.method + " " + r.path + " " + (r.query.empty() ? "-" : r.query) +
                       " status=" + std::to_string(r.status) + " agent=\"" + r.agent + "\" length=" +
                       std::to_string(r.length) + " fields=";
    // One comma separates all entries, fields and headers alike; with neither, the line ends in
    // "fields=".
    bool first = true;
    for (const auto& f : r.fields) {
        line += (first ? "" : ",") + f.first + ":" + Hex(f.second);
        first = false;
    }
    for (const auto& h : r.headers) {
        line += first ? "" : ",";
        line += "h:" + h.first + "=" + h.second;
        first = false;
    }
    return line;
}

HttpServerDouble::HttpServerDouble() = default;

HttpServerDouble::~HttpServerDouble()
{
    // Stop runs first, so no worker is still writing to the log when it is closed.
    Stop();
    if (m_log) std::fclose(m_log);
}

void HttpServerDouble::SetRules(const std::vector<HttpRule>& rules)
{
    std::lock_guard<std::mutex> hold(m_mu);
    m_rules = rules;
    // Releases from before do not carry over to the new rules.
    m_released.clear();
}

void HttpServerDouble::Release(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_mu);
    // The path stays in the list, so later requests for it are not held either.
    m_released.push_back(path);
    m_cv.notify_all();
}

void HttpServerDouble::AddRule(const HttpRule& rule)
{
    std::lock_guard<std::mutex> hold(m_mu);
    // Serve takes the last matching rule, so an added rule for a path already ruled wins over the
    // earlier one.
    m_rules.push_back(rule);
}

bool HttpServerDouble::SetLogFile(const std::string& path)
{
    if (m_log) std::fclose(m_log);
    // Truncates the file. Any earlier log is closed even if this open fails, leaving logging to
    // the file off.
    m_log = std::fopen(path.c_str(), "w");
    return m_log != nullptr;
}

bool HttpServerDouble::Start(uint16_t port)
{
    // A negative descriptor means no socket; m_port receives the port from ListenOnLoopback.
    m_listen = ListenOnLoopback(port, &m_port);
    if (m_listen < 0) return false;
    m_stop = false;
    m_acceptor = std::thread(&HttpServerDouble::Accept, this);
    return true;
}

void HttpServerDouble::Stop()
{
    // Never started, or already stopped: nothing to do, which lets the destructor call Stop again.
    if (!m_acceptor.joinable()) return;
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> hold(m_mu);
        m_stop = true;
        // Shutting the open sockets makes workers blocked in recv or send return; the notify ends
        // their Sleep and hold waits.
        for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        m_cv.notify_all();
    }
    ::shutdown(m_listen, SHUT_RDWR);
    // The acceptor is joined before the workers are taken, so no worker can be added after the
    // swap.
    m_acceptor.join();
    {
        std::lock_guard<std::mutex> hold(m_mu);
        workers.swap(m_workers);
    }
    for (std::thread& w : workers) w.join();
    ::close(m_listen);
    m_listen = -1;
}

bool HttpServerDouble::Sleep(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mu);
    // The predicate returns true on stop, so this gives true only when the full time passed.
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stop; });
}

void HttpServerDouble::Accept()
{
    for (;;) {
        pollfd p{m_listen, POLLIN, 0};
        ::poll(&p, 1, 100);
        {
            std::lock_guard<std::mutex> hold(m_mu);
            if (m_stop) return;
        }
        if (!(p.revents & POLLIN)) continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> hold(m_mu);
        // Registered with the same lock Stop takes, so Stop can shut this socket and join its
        // thread.
        m_open.push_back(fd);
        ++m_busy;
        m_workers.emplace_back(&HttpServerDouble::Serve, this, fd);
    }
}

std::vector<HttpRequest> HttpServerDouble::Requests()
{
    std::lock_guard<std::mutex> hold(m_mu);
    return m_requests;
}

size_t HttpServerDouble::CountRequests(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_mu);
    return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(),
                                             [&](const HttpRequest& r) { return r.path == path; }));
}

bool HttpServerDouble::WaitForRequests(const std::string& path, size_t count, uint32_t timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Counts every recorded request for the path. Requests are recorded before any delay or hold,
    // so held ones count too. The check repeats every 5 ms.
    while (CountRequests(path) < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int HttpServerDouble::Busy()
{
    std::lock_guard<std::mutex> hold(m_mu);
    // Raised when a connection is accepted and lowered when its Serve ends.
    return m_busy;
}

void HttpServerDouble::Serve(int fd)
{
    // The head, then a url-encoded body when the request carries one.
    std::string data;
    char buf[4096];
    size_t headEnd = std::string::npos;
    // Bytes past the blank line stay in data and become the start of the body.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() < kMaxHead) {
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        data.append(buf, static_cast<size_t>(r));
    }
    HttpRequest req;
    bool valid = headEnd != std::string::npos;
    if (valid) {
        std::istringstream head(data.substr(0, headEnd));
        std::string line, target, version;
        std::getline(head, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream first(line);
        first >> req.method >> target >> version;
        // The request line needs a method, a target and a version starting "HTTP/". The path is
        // still parsed when it fails, so the log shows it.
        valid = !req.method.empty() && !target.empty() && version.rfind("HTTP/", 0) == 0;
        size_t q = target.find('?');
        req.path = PercentDecode(target.substr(0, q), false);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t colon = line.find(':');
            // Header lines without a colon are skipped; only leading blanks of the value are
            // trimmed.
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            req.headers.emplace_back(Lower(line.substr(0, colon)), value);
        }
        req.agent = req.Header("user-agent");
        ParseFields(req.query, &req.fields);
        const std::string lengthText = req.Header("content-length");
        // An unreadable length reads as 0, so no body is awaited.
        size_t want = lengthText.empty() ? 0 : std::min<size_t>(std::strtoull(lengthText.c_str(), nullptr, 10), kMaxForm);
        std::string body = data.substr(headEnd + 4);
        while (body.size() < want) {
            ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            body.append(buf, static_cast<size_t>(r));
        }
        // A prefix match, so "application/x-www-form-urlencoded; charset=..." also counts; form
        // fields follow the query fields.
        if (Lower(req.Header("content-type")).rfind("application/x-www-form-urlencoded", 0) == 0)
            ParseFields(body.substr(0, want), &req.fields);
    }

    HttpRule rule;
    {
        // The rule is copied under the lock, so a later SetRules does not change this request's
        // answer.
        std::lock_guard<std::mutex> hold(m_mu);
        for (const HttpRule& r : m_rules)
            if (r.path == req.path) rule = r;
    }

    // What to answer.
    std::string body, file;
    bool haveFile = false, havePage = false;
    int pageStatus = 0;
    // Store pages come before files, so a file of the same path is never served while a store is
    // set.
    if (valid && m_store) havePage = DemoPayPage(*m_store, req, &pageStatus, &body);
    if (!havePage && valid && MapPath(m_root, req.path, &file)) {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            // A read error after opening leaves haveFile false, and the answer is 404.
            if (in.good() || in.eof()) {
                body = ss.str();
                haveFile = true;
            }
        }
    }
    int status = !valid ? 400 : havePage ? pageStatus : haveFile ? 200 : 404;
    if (!haveFile && !havePage) body = "<html><body>" + std::to_string(status) + " " + Reason(status) + "</body></html>\n";
    // A status rule changes only the code, not the body; a redirect then overrides both with 302
    // and "moved".
    if (rule.status) status = rule.status;
    if (!rule.redirect.empty()) {
        status = 302;
        body = "moved\n";
    }
    // Pads with 'x' or cuts: size 10 on a 4-byte body sends the 4 bytes and six 'x'.
    if (rule.size >= 0) body.resize(static_cast<size_t>(rule.size), 'x');
    req.status = status;
    // The logged length is the full body, before close-mid halves what is sent.
    req.length = body.size();

    const std::string logLine = HttpLogLine(req);
    {
        std::lock_guard<std::mutex> hold(m_mu);
        // Recorded and logged before any delay or hold, so a test can see the request while its
        // answer waits.
        m_requests.push_back(req);
        if (m_verbose) {
            std::printf("%s\n", logLine.c_str());
            std::fflush(stdout);
        }
        if (m_log) {
            std::fprintf(m_log, "%s\n", logLine.c_str());
            std::fflush(m_log);
        }
    }

    // Sleep returns false on Stop, and then nothing is sent.
    bool alive = !rule.delayMs || Sleep(rule.delayMs);
    if (alive && rule.hold) {
        std::unique_lock<std::mutex> lock(m_mu);
        m_cv.wait(lock, [&] {
            return m_stop || std::find(m_released.begin(), m_released.end(), req.path) != m_released.end();
        });
        alive = !m_stop;
    }
    if (alive) {
        std::string headers = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
        // Chunked framing leaves out Content-Length; a length rule can announce a size other than
        // the body's.
        if (rule.chunked) headers += "Transfer-Encoding: chunked\r\n";
        else if (!rule.noLength)
            headers += "Content-Length: " +
                       std::to_string(rule.announcedLength >= 0 ? static_cast<uint64_t>(rule.announcedLength) : body.size()) +
                       "\r\n";
        if (!rule.redirect.empty()) headers += "Location: " + rule.redirect + "\r\n";
        if (!rule.encoding.empty()) headers += "Content-Encoding: " + rule.encoding + "\r\n";
        // The type comes from the path alone, also for store pages and error pages.
        headers += std::string("Content-Type: ") + ContentTypeFor(req.path) + "\r\nConnection: close\r\n\r\n";
        alive = SendAll(fd, headers.data(), headers.size());
    }
    if (alive && rule.stall) {
        // Headers only, then a wait in 100 ms steps until Stop; the body is never sent.
        while (Sleep(100)) {}
        alive = false;
    }
    if (alive && req.method != "HEAD") {
        // close-mid sends half: 10 bytes send 5.
        size_t n = rule.closeMid ? body.size() / 2 : body.size();
        // Pieces are trickleBytes long, else 4096 for chunked, else the whole body at once.
        size_t step = rule.trickleBytes ? rule.trickleBytes : rule.chunked ? 4096 : n;
        for (size_t off = 0; alive && off < n; off += step) {
            // The pause comes between pieces, not before the first.
            if (off && rule.trickleMs) alive = Sleep(rule.trickleMs);
            const size_t len = std::min(step, n - off);
            if (!alive) break;
            if (rule.chunked) {
                char size[24];
                // Sizes are hex: a 4096-byte piece gets "1000".
                std::snprintf(size, sizeof size, "%zx\r\n", len);
                std::string chunk = size + body.substr(off, len) + "\r\n";
                alive = SendAll(fd, chunk.data(), chunk.size());
            } else {
                alive = SendAll(fd, body.data() + off, len);
            }
        }
        // The last chunk ends a whole chunked body; a cut one closes without it.
        if (alive && rule.chunked && !rule.closeMid) alive = SendAll(fd, "0\r\n\r\n", 5);
    }
    ::shutdown(fd, SHUT_WR);
    {
        std::lock_guard<std::mutex> hold(m_mu);
        // Removed from m_open before close, so Stop cannot shut a descriptor number that the
        // system has reused.
        m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
        --m_busy;
    }
    ::close(fd);
}

} // namespace testserver
