#pragma once
// The HTTP side of the test server: serves the files of one folder by path
// on 127.0.0.1 only, one request a connection, and misbehaves by script per
// path (the `http PATH ...` directives of Script.h). Each request is logged
// as one line:
//
//   http METHOD PATH QUERY status=N agent="..." length=N fields=NAME:HEX,...
//
// QUERY is the raw query text, "-" when there is none; length is the body
// length of the answer as sent in full; fields are the query fields and then
// the form fields of a url-encoded body, percent-decoded, each value as the
// hex of its bytes, then every request header as h:NAME=VALUE (name in lower
// case). The test thread reads the same records through Requests(), the
// store's pages included.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testserver/Script.h"

namespace testserver {

class DemoStore;

struct HttpRequest {
    std::string method, path, query; // path percent-decoded; query raw
    std::vector<std::pair<std::string, std::string>> headers; // name lower-cased
    std::vector<std::pair<std::string, std::string>> fields;  // query, then form
    std::string agent;
    int status = 0;
    uint64_t length = 0;
    std::string Header(const std::string& lowerName) const;
};

// The log line of a request (without the newline).
std::string HttpLogLine(const HttpRequest& request);

class HttpServerDouble {
public:
    HttpServerDouble();
    ~HttpServerDouble();

    // Folder served; the rules are the `http` directives of a script.
    void SetRoot(const std::string& dir) { m_root = dir; }
    void SetRules(const std::vector<HttpRule>& rules);
    void AddRule(const HttpRule& rule);
    // Answers the requests for path that a hold rule keeps waiting, and
    // every later one (until the rules are set again).
    void Release(const std::string& path);
    // Each log line also goes to stdout (when verbose) and to a file.
    void SetVerbose(bool on) { m_verbose = on; }
    bool SetLogFile(const std::string& path);
    // The demo store's payment, gift, cash and pass pages (DemoStore.h),
    // answered before any file of the folder.
    void SetDemoStore(std::shared_ptr<DemoStore> store) { m_store = std::move(store); }

    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return m_port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    std::vector<HttpRequest> Requests();
    size_t CountRequests(const std::string& path);
    bool WaitForRequests(const std::string& path, size_t count, uint32_t timeoutMs);
    // Connections whose answer is still being sent (a stall keeps one open).
    int Busy();

private:
    void Accept();
    void Serve(int fd);
    bool Sleep(uint32_t ms); // false when stopping

    std::string m_root;
    std::vector<HttpRule> m_rules;
    std::vector<std::string> m_released; // paths whose hold has ended
    std::shared_ptr<DemoStore> m_store;
    bool m_verbose = false;
    FILE* m_log = nullptr;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_acceptor;

    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
    std::vector<int> m_open; // sockets of running workers, shut down on Stop
    std::vector<HttpRequest> m_requests;
    int m_busy = 0;
};

} // namespace testserver
