#pragma once
// The launcher's main dialog: the news page, the status line and progress
// bar, the update of the configuration and the archives, the chart check and
// repair, and the start of the client. Built on platform/dialog; the host,
// the downloads, the host lookup and the process start can be replaced in
// tests.
#include "platform/dialog/Dialog.h"
#include "platform/http/Http.h"
#include "platform/net/Socket.h"
#include "platform/system/PartFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Control, template and command ids of the dialog.
enum : int {
    IDD_ABOUTBOX = 100,
    IDD_LAUNCHER_DIALOG = 102,
    IDR_MAINFRAME = 128,
    IDM_ABOUTBOX = 16,
    IDC_PROCEED = 1000,
    IDC_BROWSER = 1002,
    IDC_PROGRESS = 1004,
    IDC_CHECK = 1007,
    IDC_REPAIR = 1010,
    IDC_CHARTLIST = 1011,
    IDC_STATUS = 1012,
};

// The name boxes without a caption show: the program file's name.
extern const char* const kAppName;

// The About box (template 100).
class CAboutDlg {
public:
    static plat::DialogTemplate Template();
};

// The browser control: opens http and https addresses only.
class CWebBrowser2 {
public:
    void Attach(plat::DialogHost* host, int id) { m_host = host, m_id = id; }
    // True when the address was handed to the view.
    bool Navigate(const std::string& url, const void* flags = nullptr, const void* targetFrame = nullptr,
                  const void* postData = nullptr, const void* headers = nullptr);

private:
    plat::DialogHost* m_host = nullptr;
    int m_id = 0;
};

// What the dialog does outside itself; every member has a real default.
struct LauncherServices {
    // GET url into the open part file fd (whole when the result is ok).
    std::function<plat::HttpResult(const std::string& url, int fd, const plat::HttpOptions&)> httpGet;
    // Host lookup: the dotted IPv4 address of a name, or why there is none.
    std::function<plat::ResolveStatus(const std::string& name, std::string* address)> resolve;
    // Starts program with argv (argv[0] included) and the launcher's
    // environment; the process id, or -1.
    std::function<int(const std::string& program, const std::vector<std::string>& argv)> spawn;
    // Waits for a started process; its exit status (-1 when it did not exit
    // normally).
    std::function<int(int pid)> wait;
};
LauncherServices DefaultLauncherServices();

// Settings of the launcher, settings.ini [Launcher] in the settings folder.
struct LauncherSettings {
    std::string configHost;    // ConfigHost: the first-run configuration host (empty: none)
    std::string newsHost;      // NewsHost: the News default's host (empty: none)
    uint64_t maxConfigBytes = 64 << 10;     // MaxConfigBytes: VMconfig.txt (a few hundred bytes); 0 = no cap
    uint64_t maxDownloadBytes = 1ull << 30; // MaxDownloadBytes: an archive or a chart; 0 = no cap
    uint32_t downloadDeadlineMs = 3600000;  // DownloadDeadlineMs: a whole download; 0 = none
};
LauncherSettings ReadLauncherSettings();

// Why the file at path does not read as the launcher's configuration, or
// empty when it does: every key of [Server] present, the addresses web
// addresses, the server a host name or address, the port a port number,
// nothing longer than the launcher keeps and no control characters.
std::string ConfigurationProblem(const std::string& path);
// The same for the text of a configuration held in memory.
std::string ConfigurationTextProblem(const std::string& text);
// Why a fetched configuration is not known to have arrived whole, or empty:
// an answer that did not say where its body ends must end its last line
// with a line break, as a profile file written by Windows does.
std::string ConfigurationWholeProblem(const std::string& text, bool delimited);

class CLauncherDlg {
public:
    CLauncherDlg(plat::DialogHost& host, LauncherServices services = DefaultLauncherServices(),
                 LauncherSettings settings = ReadLauncherSettings());
    ~CLauncherDlg();

    static plat::DialogTemplate Template();

    // Creates the window and runs OnInitDialog; DoModal also serves it until it ends.
    void Create();
    int DoModal();

    bool OnInitDialog();
    void OnSysCommand(int id);
    void OnPaint();
    void OnClose();
    void OnProceed();
    void OnCheckCharts();
    void OnRepairCharts();

    void SetStatusText(const std::string& text);
    void EnableProceedButton();
    static int FileExists(const std::string& path);

    void ReadServerConfig(const std::string& iniPath);
    int DownloadFile(const std::string& url, const std::string& name);
    int DownloadThreadProc();
    int RunHiddenAndWait(const std::vector<std::string>& argv);
    void DeleteDownloadedArchives();
    void DeleteFetchedConfig();
    void WaitWithMessagePump(std::thread& thread, const std::atomic<bool>& finished);
    void PumpMessages();
    int UpdateThreadProc();

    void CheckCharts();
    int DownloadChart(const std::string& url, const std::string& name);
    int ChartDownloadThreadProc();

    std::string ResolveServerAddress(const std::string& name);
    int BuildGameCommandLine();

    // True once the update thread has ended (its last words posted).
    bool UpdateFinished() const { return m_updateDone.load(); }

    // Joins every worker (after cancelling them); the destructor does it too.
    void StopWorkers();

    // The members of the dialog, in the order of its declaration.
    plat::DialogHost& host;
    CWebBrowser2 browser;
    std::atomic<int32_t> busy{0};
    int32_t narrowPending = 1;
    int32_t widened = 0;
    std::atomic<int32_t> repairing{0};
    int32_t badChartCount = 0;
    std::atomic<int32_t> chartFetched{0};
    std::atomic<int32_t> stopRepair{0};
    std::string currentDir;
    std::string commandLine;
    char DownURL[255] = {};
    char News[260] = {};
    char SrvTrade[255] = {};
    char SrvIP[255] = {};
    char SrvPort[10] = {};
    char kvnURL[255] = {};
    char VersionI[260] = {};
    char VersionL[260] = {};
    std::string configUrl, imageUrl, listUrl;
    std::string downloadUrl, downloadPath;
    std::string chartUrl, chartPath;
    std::string statusText;

private:
    // A name in the game folder, matched case-insensitively.
    std::string GamePath(const std::string& name) const;
    // Runs fn on the main thread (at once when called there).
    void OnUi(std::function<void()> fn);
    bool OnMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    int Download(const std::string& url, plat::PartFile* part, bool chart);
    // The checked text of a fetched configuration (the bytes that become
    // VMconfig.ini), or empty with the status that says why it was refused.
    std::string FetchConfiguration(const std::string& url, const std::string& name, std::string* status);
    // Writes VMconfig.ini through a part file beside it; false when it could not.
    bool WriteConfiguration(const std::string& text);
    // Removes the launcher's and the unpacker's left-overs of killed runs.
    void RemoveLeftOvers();
    // Why the last download of the update (or of a chart) failed, "" when it arrived.
    std::string DownloadFailure(bool chart) const;
    int StartDownload(bool chart);
    void SetButton(int id, bool on);
    void SetWindowWidth(int px);
    int Box(const std::string& text, const std::string& caption, unsigned flags);
    plat::HttpOptions DownloadOptions();
    void FinishUpdate(const std::string& status, bool proceed);

    bool m_configDownload = false;      // the next DownloadFile fetches a configuration
    bool m_noPartFile = false;          // the last DownloadFile could not make its part file
    // The part file each fetched name is held in while the update uses it:
    // private and locked, so another launcher on the folder never takes it.
    std::map<std::string, std::unique_ptr<plat::PartFile>> m_parts;
    plat::PartFile* m_downloadPart = nullptr;
    plat::PartFile* m_chartPart = nullptr;
    plat::HttpResult m_lastDownload;    // written by the download thread, read after its join
    plat::HttpResult m_lastChartDownload;
    // The chart list's record of each row of the list view, for the repair.
    std::vector<std::string> m_rowRecords;

    LauncherServices m_services;
    LauncherSettings m_settings;
    std::thread::id m_mainThread;
    std::thread m_updateThread;
    std::atomic<bool> m_updateDone{false};
    std::atomic<bool> m_closing{false}; // cancels transfers and stops the update
    std::atomic<int> m_unpackerPid{-1};
    // Work posted to the main loop runs only while the dialog lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Trace lines for the end-to-end tests (V7NET_TRACE set): "[trace] WHAT TEXT".
void LauncherTrace(const std::string& what, const std::string& text);
