#pragma once
// The billboard: a small text file, "Patch/b.txt" on the web host, fetched on
// a thread of its own at start-up. Its lines are sorted into kinds by three
// section headers, in this order:
//
//   //Lightboard     the lines after it are of kind 0
//   //StateRoom      kind 1, the lobby's opening lines
//   //StateWaiting   kind 2, the waiting room's opening lines
//
// Lines before the first header are of kind -1. A header counts when a line
// contains the next expected marker anywhere, in any case; a marker out of
// its order is an ordinary line, and after the third header every line is of
// kind 2. Lines end with LF or CR LF, empty lines are skipped, and a text
// keeps at most 127 bytes, cut at a character boundary.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Fetches one file from the web host into the Image folder; the file lives
// only as long as its getter.
class HttpFileGetter {
public:
    // host: a host name, optionally ":" and a decimal port.
    HttpFileGetter(const char* host, const char* folder, const char* fileName);
    virtual ~HttpFileGetter();

    // 1 when the file was fetched whole from a 2xx answer and stored as
    // Image\<fileName>, else 0. Ends on its time-outs or when *cancel is set.
    int Fetch(const std::atomic<bool>* cancel = nullptr, uint32_t idleMs = 15000, uint32_t totalMs = 60000);

    // Splits "name[:port]" (no port: 80); false for an empty or unusable
    // name or a port outside 1-65535.
    static bool SplitHost(const std::string& host, std::string* name, int* port);
    // The URL Fetch asks for, empty when the host is unusable.
    std::string Url() const;
    // Where the file is stored.
    std::string LocalPath() const;

    std::string host;
    std::string folder;
    std::string fileName;
};

struct BoardText {
    int32_t kind = -1;  // -1, 0, 1 or 2
    char text[128] = {};
};

class BoardFetcher {
public:
    BoardFetcher();
    // Cancels a running worker and waits for it.
    virtual ~BoardFetcher();

    // Starts the worker on the web host of the session data; 1 when started.
    int StartThread();
    // 1 when loaded; otherwise, once the last worker has ended, joins it and
    // starts a new one; returns 0.
    int Refresh();
    // 0 when not loaded; otherwise appends every text of the kind, in file
    // order, and returns 1 when out then holds at least one text.
    int GetTexts(int32_t kind, std::vector<std::string>* out) const;
    // Sorts the lines of a billboard file into texts.
    static void ParseBoard(const std::string& fileText, std::vector<BoardText>* out);
    // Reads a fetched file as the worker does: 1,024-byte blocks, each up to
    // a NUL; empty when it cannot be read.
    static std::string ReadBoardFile(const std::string& path);

    bool WorkerRunning() const { return threadHandle.joinable() && !m_finished; }
    // The fetch's time-outs (15 s without data, 60 s in all); tests shorten them.
    void SetTimeouts(uint32_t idleMs, uint32_t totalMs)
    {
        m_idleMs = idleMs;
        m_totalMs = totalMs;
    }

    std::thread threadHandle; // not joinable when there is none
    std::atomic<int32_t> loaded{0};
    std::vector<BoardText> texts;

private:
    void Worker(std::string webHost, uint32_t idleMs, uint32_t totalMs);

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancel{false};
    uint32_t m_idleMs = 15000;
    uint32_t m_totalMs = 60000;
};

extern BoardFetcher* g_BoardFetcher;
