#include "Network/BoardFetcher.h"

#include "Network/SessionData.h"
#include "Utility/TextBuffer.h"

#include "platform/http/Http.h"
#include "platform/system/Paths.h"

#include <cctype>
#include <cstdio>
#include <cstring>

BoardFetcher* g_BoardFetcher = nullptr;

namespace {

// The billboard's bounds: the file is small, so a slow or stuck host never
// keeps the worker for long.
plat::HttpOptions BoardOptions(const std::atomic<bool>* cancel, uint32_t idleMs, uint32_t totalMs)
{
    plat::HttpOptions o;
    o.agent = "HTTPFILE";
    o.schemes = {"http"};
    o.maxRedirects = 5;
    o.connectTimeoutMs = 10000;
    o.idleTimeoutMs = idleMs;
    o.totalTimeoutMs = totalMs;
    o.maxBodyBytes = 1 << 20;
    o.useEnvironmentProxy = true;
    o.cancel = cancel;
    return o;
}

bool ContainsNoCase(const std::string& line, const char* marker)
{
    const size_t m = std::strlen(marker);
    for (size_t i = 0; i + m <= line.size(); ++i) {
        size_t k = 0;
        while (k < m && std::toupper(static_cast<unsigned char>(line[i + k])) ==
                            std::toupper(static_cast<unsigned char>(marker[k])))
            ++k;
        if (k == m) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
HttpFileGetter::HttpFileGetter(const char* h, const char* f, const char* n)
    : host(h ? h : ""), folder(f ? f : ""), fileName(n ? n : "")
{
}

HttpFileGetter::~HttpFileGetter()
{
    if (!fileName.empty()) std::remove(LocalPath().c_str());
}

bool HttpFileGetter::SplitHost(const std::string& text, std::string* name, int* port)
{
    const size_t colon = text.find(':');
    *name = text.substr(0, colon);
    *port = 80;
    if (name->empty()) return false;
    // Only the characters of a host name or an IPv4 address, so the host can
    // never change what the URL asks for.
    for (char c : *name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    if (colon == std::string::npos) return true;
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    *port = v;
    return true;
}

std::string HttpFileGetter::Url() const
{
    std::string name;
    int port = 0;
    if (!SplitHost(host, &name, &port)) return {};
    return "http://" + name + ":" + std::to_string(port) + "/" + folder + "/" + fileName;
}

std::string HttpFileGetter::LocalPath() const { return plat::GamePath("Image\\" + fileName); }

int HttpFileGetter::Fetch(const std::atomic<bool>* cancel, uint32_t idleMs, uint32_t totalMs)
{
    const std::string url = Url();
    if (url.empty() || fileName.empty()) return 0;
    return plat::HttpGetToFile(url, LocalPath(), BoardOptions(cancel, idleMs, totalMs)).ok() ? 1 : 0;
}

// ---------------------------------------------------------------------------
BoardFetcher::BoardFetcher() = default;

BoardFetcher::~BoardFetcher()
{
    m_cancel = true;
    if (threadHandle.joinable()) threadHandle.join();
}

int BoardFetcher::StartThread()
{
    if (threadHandle.joinable()) return 0; // one worker at a time
    m_finished = false;
    try {
        // The host is copied here, on the main thread; the worker never reads
        // the session data.
        threadHandle = std::thread(&BoardFetcher::Worker, this, std::string(g_SessionData.webHost), m_idleMs, m_totalMs);
    } catch (const std::system_error&) {
        m_finished = true;
        return 0;
    }
    return 1;
}

int BoardFetcher::Refresh()
{
    if (loaded) return 1;
    if (threadHandle.joinable() && m_finished) {
        threadHandle.join();
        StartThread();
    }
    return 0;
}

int BoardFetcher::GetTexts(int32_t kind, std::vector<std::string>* out) const
{
    if (!loaded) return 0;
    for (const BoardText& t : texts)
        if (t.kind == kind) out->push_back(t.text);
    return out->empty() ? 0 : 1;
}

std::string BoardFetcher::ReadBoardFile(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    char block[1024];
    for (;;) {
        const size_t n = std::fread(block, 1, sizeof block, f);
        if (n == 0) break;
        text.append(block, strnlen(block, n)); // a NUL ends its block's text
        if (n < sizeof block) break;
    }
    std::fclose(f);
    return text;
}

void BoardFetcher::ParseBoard(const std::string& fileText, std::vector<BoardText>* out)
{
    static const char* const kMarkers[3] = {"//Lightboard", "//StateRoom", "//StateWaiting"};
    int32_t kind = -1; // the kind of the last header; the next marker is kMarkers[kind + 1]
    size_t pos = 0;
    while (pos < fileText.size()) {
        size_t end = fileText.find('\n', pos);
        if (end == std::string::npos) end = fileText.size();
        std::string line = fileText.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back(); // CR LF reads as LF
        if (line.empty()) continue;
        if (kind < 2 && ContainsNoCase(line, kMarkers[kind + 1])) {
            ++kind;
            continue;
        }
        BoardText t;
        t.kind = kind;
        CopyTextBounded(t.text, sizeof t.text, line.c_str());
        out->push_back(t);
    }
}

void BoardFetcher::Worker(std::string webHost, uint32_t idleMs, uint32_t totalMs)
{
    {
        // The getter deletes Image/b.txt when it goes, which is before the
        // worker counts as finished.
        HttpFileGetter getter(webHost.c_str(), "Patch", "b.txt");
        if (getter.Fetch(&m_cancel, idleMs, totalMs)) {
            const std::string text = ReadBoardFile(getter.LocalPath());
            if (!text.empty() && texts.empty() && !m_cancel) {
                ParseBoard(text, &texts);
                loaded = 1; // after the last text: the main thread reads texts only from here on
            }
        }
    }
    m_finished = true;
}
