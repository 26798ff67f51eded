#pragma once
// The test's end of the client's test driver: a Unix socket the test listens
// on (its path goes to the client in V7NET_TEST_DRIVER), one command a line,
// one answer a line ("ok FRAME" or "error WHY"). Every call waits for its
// answer, up to a time-out; a failed call keeps the answer (or "no answer")
// in LastAnswer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ClientDriver {
public:
    // Listens on socketPath (removed first if it exists).
    explicit ClientDriver(std::string socketPath);
    ~ClientDriver();
    ClientDriver(const ClientDriver&) = delete;
    ClientDriver& operator=(const ClientDriver&) = delete;

    bool Listening() const { return m_listen >= 0; }
    // The environment entry that switches the client's driver on.
    std::pair<std::string, std::string> Env() const { return {"V7NET_TEST_DRIVER", m_path}; }
    // Waits for the client to connect.
    bool Accept(int timeoutMs = 30000);

    // Sends one command and waits for its answer; true for "ok".
    bool Command(const std::string& line, int timeoutMs = 30000);
    // Sends the lines at once, then waits for every answer; true when all
    // are "ok" (the first failing answer stays in LastAnswer).
    bool Commands(const std::vector<std::string>& lines, int timeoutMs = 30000);
    const std::string& LastAnswer() const { return m_answer; }
    // The frame number of the last "ok".
    uint64_t LastFrame() const { return m_frame; }

    bool Key(uint32_t scanCode, bool down);
    bool Press(uint32_t scanCode) { return Key(scanCode, true) && Key(scanCode, false); }
    bool Text(const std::string& utf8);
    bool Edit(const std::string& utf8, int cursor);
    bool Move(int x, int y);
    bool Button(int n, bool down);
    bool Click(int x, int y);
    // A double click there: both clicks in one frame.
    bool DoubleClick(int x, int y);
    // A quick click there: the press and its release in one frame.
    bool Tap(int x, int y);
    bool Wheel(int notches);
    bool Focus(bool on);
    // Waits for n frames: 30 s and a second a frame.
    bool Frames(int n);
    // Frames until the client awaits no reply (the screens take many clicks
    // only then).
    bool Idle(int timeoutMs = 60000);
    bool Shot(const std::string& pngPath);
    // Shots to pngPath, ten frames apart, until two in a row are the same
    // (the screen at rest): true with that picture in rgb; false when the
    // client stops answering or the screen is still moving after timeoutMs.
    bool ShotAtRest(const std::string& pngPath, std::vector<uint8_t>* rgb, int32_t* w, int32_t* h,
                    int timeoutMs = 90000);

private:
    bool Send(const std::string& text);
    bool ReadAnswer(int timeoutMs);

    std::string m_path;
    int m_listen = -1;
    int m_conn = -1;
    std::string m_input, m_answer;
    uint64_t m_frame = 0;
};

} // namespace testsupport
