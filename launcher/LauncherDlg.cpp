#include "LauncherDlg.h"

#include "Game/ChartHeader.h"
#include "platform/net/Socket.h"
#include "platform/system/Encoding.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

const char* const kAppName = "VelmoraLauncher";

namespace {

const char* const kCloseCaption = " Tarnel登录器";
// A fetched configuration whose server does not resolve.
const char* const kNoSuchServer = "Bad VMconfig.txt (no such server)";
const char* const kLookupFailed = "DNS failure! Update skipped.";

bool TraceOn()
{
    const char* t = std::getenv("V7NET_TRACE");
    return t && *t && std::strcmp(t, "0") != 0;
}

std::string Num(uint32_t n) { return std::to_string(n); }

// True when the file's first bytes are `head` (a shorter file never is).
bool StartsWith(const std::string& path, const std::string& head)
{
    std::ifstream f(path, std::ios::binary);
    std::string got(head.size(), '\0');
    f.read(got.data(), static_cast<std::streamsize>(got.size()));
    return f && static_cast<size_t>(f.gcount()) == head.size() && got == head;
}

} // namespace

void LauncherTrace(const std::string& what, const std::string& text)
{
    static const bool on = TraceOn();
    if (!on) return;
    std::fprintf(stderr, "[trace] %s %s\n", what.c_str(), text.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------- services

LauncherServices DefaultLauncherServices()
{
    LauncherServices s;
    s.httpGet = plat::HttpGetToFd;
    s.resolve = plat::ResolveHost;
    s.spawn = plat::SpawnProcess;
    s.wait = plat::WaitProcess;
    return s;
}

LauncherSettings ReadLauncherSettings()
{
    LauncherSettings s;
    std::string file = plat::SettingsDir() + "/settings.ini";
    s.configHost = plat::GetProfileString(file, "Launcher", "ConfigHost", "");
    s.newsHost = plat::GetProfileString(file, "Launcher", "NewsHost", "");
    auto number = [&](const char* key, uint64_t def) -> uint64_t {
        std::string v = plat::GetProfileString(file, "Launcher", key, "");
        char* end = nullptr;
        unsigned long long n = std::strtoull(v.c_str(), &end, 10);
        return v.empty() || v[0] == '-' || end == v.c_str() ? def : n;
    };
    s.maxConfigBytes = number("MaxConfigBytes", s.maxConfigBytes);
    s.maxDownloadBytes = number("MaxDownloadBytes", s.maxDownloadBytes);
    s.downloadDeadlineMs = static_cast<uint32_t>(std::min<uint64_t>(number("DownloadDeadlineMs", s.downloadDeadlineMs), UINT32_MAX));
    return s;
}

std::string ConfigurationProblem(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no file";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ConfigurationTextProblem(text);
}

std::string ConfigurationWholeProblem(const std::string& text, bool delimited)
{
    if (delimited) return {};
    return !text.empty() && text.back() == '\n' ? std::string() : "no line break at its end";
}

std::string ConfigurationTextProblem(const std::string& text)
{
    if (text.find('\0') != std::string::npos) return "not text";
    enum class Kind { Web, Host, Port, Token, Text };
    struct Key {
        const char* name;
        size_t longest;
        Kind kind;
    };
    static const Key keys[] = {
        {"News", 259, Kind::Web},     {"SrvIP", 254, Kind::Host},    {"SrvPort", 9, Kind::Port},
        {"SrvTrade", 254, Kind::Token}, {"VersionI", 259, Kind::Text}, {"VersionL", 259, Kind::Text},
        {"DownURL", 254, Kind::Web},  {"kvnURL", 254, Kind::Web},
    };
    const char* const absent = "\x01";
    for (const Key& k : keys) {
        std::string v = plat::GetProfileStringFromText(text, "Server", k.name, absent);
        std::string name = k.name;
        if (v == absent) return "no " + name;
        if (v.empty()) return name + " is empty";
        if (v.size() > k.longest) return name + " is too long";
        for (char c : v)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return name + " has a control character";
        bool blank = v.find(' ') != std::string::npos;
        switch (k.kind) {
        case Kind::Web: {
            size_t scheme = v.rfind("http://", 0) == 0 ? 7 : v.rfind("https://", 0) == 0 ? 8 : 0;
            if (!scheme || v.size() == scheme || blank) return name + " is not a web address";
            break;
        }
        case Kind::Host:
            for (char c : v)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                    return name + " is not a host name";
            break;
        case Kind::Port: {
            bool digits = std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || std::strtoul(v.c_str(), nullptr, 10) == 0 || std::strtoul(v.c_str(), nullptr, 10) > 65535)
                return name + " is not a port";
            break;
        }
        case Kind::Token: // one token of the client's command line
            if (blank) return name + " has a blank";
            break;
        case Kind::Text:
            break;
        }
    }
    return {};
}

// ---------------------------------------------------------------- templates

namespace {
plat::DialogTemplate BaseTemplate(int id, const char* caption, int w, int h)
{
    plat::DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.width = w;
    t.height = h;
    t.fontFace = "宋体";
    t.fontPx = 12;
    return t;
}
} // namespace

plat::DialogTemplate CAboutDlg::Template()
{
    plat::DialogTemplate t = BaseTemplate(IDD_ABOUTBOX, "Velmora Launcher", 180, 30);
    using K = plat::ControlKind;
    t.controls = {
        {IDR_MAINFRAME, K::Icon, "", 5, 3, 21, 21, false},
        {-1, K::Static, "Kavri Velmora Launcher", 31, 3, 119, 8, false},
        {1, K::DefPushButton, "OK", 128, 1, 50, 14, false},
    };
    return t;
}

plat::DialogTemplate CLauncherDlg::Template()
{
    plat::DialogTemplate t = BaseTemplate(IDD_LAUNCHER_DIALOG, "Velmora Launcher by Olvex", 472, 383);
    using K = plat::ControlKind;
    t.controls = {
        {IDC_PROCEED, K::PushButton, "Click here to proceed.", 5, 360, 141, 18, true},
        {IDC_BROWSER, K::Browser, "", 8, 7, 321, 306, false},
        {IDC_PROGRESS, K::Progress, "", 5, 337, 327, 18, false},
        {IDC_CHECK, K::PushButton, "Check KVN(Beta)", 256, 361, 76, 19, true},
        {IDC_CHARTLIST, K::ListView, "", 343, 7, 121, 348, false},
        {IDC_REPAIR, K::PushButton, "Repair corrupted kvn", 345, 362, 120, 18, true},
        {IDC_STATUS, K::Static, "", 5, 318, 141, 14, false},
    };
    return t;
}

bool CWebBrowser2::Navigate(const std::string& url, const void*, const void*, const void*, const void*)
{
    // The news address comes from a downloaded file: only web pages open.
    auto starts = [&](const char* p) { return url.size() > std::strlen(p) && url.compare(0, std::strlen(p), p) == 0; };
    if (!m_host || !(starts("http://") || starts("https://"))) return false;
    m_host->Navigate(m_id, url);
    return true;
}

// ---------------------------------------------------------------- the dialog

CLauncherDlg::CLauncherDlg(plat::DialogHost& h, LauncherServices services, LauncherSettings settings)
    : host(h), m_services(std::move(services)), m_settings(std::move(settings)),
      m_mainThread(std::this_thread::get_id())
{
    LauncherServices d;
    if (!m_services.httpGet || !m_services.resolve || !m_services.spawn || !m_services.wait) d = DefaultLauncherServices();
    if (!m_services.httpGet) m_services.httpGet = d.httpGet;
    if (!m_services.resolve) m_services.resolve = d.resolve;
    if (!m_services.spawn) m_services.spawn = d.spawn;
    if (!m_services.wait) m_services.wait = d.wait;
}

CLauncherDlg::~CLauncherDlg()
{
    StopWorkers();
    m_alive.reset();
}

void CLauncherDlg::StopWorkers()
{
    m_closing = true;
    int pid = m_unpackerPid.load();
    if (pid > 0) plat::TerminateProcess(pid);
    // The update never waits for the main thread (it only posts to it), so
    // joining it here cannot deadlock.
    if (m_updateThread.joinable() && m_updateThread.get_id() != std::this_thread::get_id()) m_updateThread.join();
}

void CLauncherDlg::Create()
{
    plat::DialogHandlers h;
    h.onCommand = [this](int id) {
        if (id == IDC_PROCEED) OnProceed();
        else if (id == IDC_CHECK) OnCheckCharts();
        else if (id == IDC_REPAIR) OnRepairCharts();
    };
    h.onSysCommand = [this](int id) { OnSysCommand(id); };
    h.onPaint = [this] { OnPaint(); };
    h.onClose = [this] { OnClose(); };
    host.Create(Template(), h);
    OnInitDialog();
}

int CLauncherDlg::DoModal()
{
    Create();
    int r = host.Run();
    StopWorkers();
    return r;
}

std::string CLauncherDlg::GamePath(const std::string& name) const { return plat::ResolveIn(currentDir, name); }

void CLauncherDlg::OnUi(std::function<void()> fn)
{
    if (OnMainThread()) {
        fn();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    host.Post([alive, fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

void CLauncherDlg::SetButton(int id, bool on)
{
    OnUi([this, id, on] {
        host.Enable(id, on);
        LauncherTrace("button", std::to_string(id) + (on ? " 1" : " 0"));
    });
}

void CLauncherDlg::SetWindowWidth(int px)
{
    host.SetWidth(px);
    LauncherTrace("width", std::to_string(px));
}

int CLauncherDlg::Box(const std::string& text, const std::string& caption, unsigned flags)
{
    LauncherTrace("box", text);
    return host.MessageBox(text, caption, flags);
}

int CLauncherDlg::FileExists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

void CLauncherDlg::SetStatusText(const std::string& text)
{
    OnUi([this, text] {
        statusText = text;
        host.SetText(IDC_STATUS, text);
        LauncherTrace("status", text);
    });
}

void CLauncherDlg::EnableProceedButton() { SetButton(IDC_PROCEED, true); }

bool CLauncherDlg::OnInitDialog()
{
    // The About item is on the window's context menu (GTK has no system
    // menu); the host sends its command 16 like a system command.
    browser.Attach(&host, IDC_BROWSER);
    currentDir = plat::GameDir();
    host.ListSetColumns(IDC_CHARTLIST, {{"NUM", 40}, {"Song", 90}, {"Type", 48}});
    narrowPending = 1;
    widened = busy = stopRepair = repairing = badChartCount = 0;
    statusText.clear();

    // Without the client beside it the launcher has nothing to start and
    // touches nothing.
    if (!FileExists(GamePath("V7Net32"))) {
        Box("Error! You have no right", "", plat::kBoxOk);
        return true;
    }

    RemoveLeftOvers();
    std::string ini = GamePath("VMconfig.ini");
    if (!FileExists(ini)) {
        // The first copy is fetched to a part file and checked there; only a
        // whole configuration whose server resolves becomes VMconfig.ini, so
        // a start that is killed on the way leaves nothing unchecked.
        std::string status;
        std::string text;
        if (!m_settings.configHost.empty())
            text = FetchConfiguration("http://" + m_settings.configHost + "/M/VMconfig.txt", "VMconfig.ini", &status);
        if (!text.empty()) {
            text = plat::WriteProfileStringInText(text, "Server", "VersionI", "1.0");
            text = plat::WriteProfileStringInText(text, "Server", "VersionL", "1.0");
            if (!WriteConfiguration(text)) LauncherTrace("config", "VMconfig.ini not written");
        } else if (status == kNoSuchServer || status == kLookupFailed) {
            // A configuration, but its server cannot be reached: nothing is
            // kept, so the next start fetches it again.
            SetStatusText("DNS failure!");
            return true;
        }
        ini = GamePath("VMconfig.ini");
        if (!FileExists(ini)) {
            Box("File missing! Please exit!", "", plat::kBoxOk);
            return true;
        }
    }
    ReadServerConfig(ini);
    browser.Navigate(plat::Cp936ToUtf8(News));

    if (!BuildGameCommandLine()) {
        SetStatusText("DNS failure!");
        return true;
    }
    try {
        m_updateThread = std::thread([this] {
            UpdateThreadProc();
            m_updateDone = true;
            host.Post([] {});
        });
    } catch (const std::system_error&) {
        Box("Failed! ", "", plat::kBoxOk);
        host.EndDialog(0);
    }
    return true;
}

void CLauncherDlg::OnSysCommand(int id)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) host.RunModal(CAboutDlg::Template());
}

void CLauncherDlg::OnPaint()
{
    if (narrowPending == 1) {
        SetWindowWidth(host.Width() - 200);
        narrowPending = 0;
    }
}

void CLauncherDlg::OnClose()
{
    if (busy.load() == 1) {
        if (Box("Do you want to quit?   ", kCloseCaption, plat::kBoxOkCancel) != plat::kIdOk) return;
        std::string txt = GamePath("VMconfig.txt");
        if (FileExists(txt)) std::remove(txt.c_str());
    }
    if (repairing.load() == 1) {
        if (Box("修复KVN中，确定关闭吗?", kCloseCaption, plat::kBoxOkCancel) != plat::kIdOk) return;
        stopRepair = 1;
    }
    // Closing cancels the transfer, stops the unpacker and joins the update;
    // a chart download is joined by the repair that waits for it.
    StopWorkers();
    host.EndDialog(plat::kIdCancel);
}

// ---------------------------------------------------------------- configuration and update

void CLauncherDlg::ReadServerConfig(const std::string& iniPath)
{
    std::string news = "http://" + m_settings.newsHost;
    plat::GetProfileString(iniPath, "Server", "News", news.c_str(), News, sizeof News);
    plat::GetProfileString(iniPath, "Server", "SrvIP", "N", SrvIP, sizeof SrvIP);
    plat::GetProfileString(iniPath, "Server", "SrvPort", "N", SrvPort, sizeof SrvPort);
    plat::GetProfileString(iniPath, "Server", "SrvTrade", "N", SrvTrade, sizeof SrvTrade);
    plat::GetProfileString(iniPath, "Server", "VersionI", "1.0", VersionI, sizeof VersionI);
    plat::GetProfileString(iniPath, "Server", "VersionL", "1.0", VersionL, sizeof VersionL);
    plat::GetProfileString(iniPath, "Server", "DownURL", "N", DownURL, sizeof DownURL);
    plat::GetProfileString(iniPath, "Server", "kvnURL", "N", kvnURL, sizeof kvnURL);
    configUrl = std::string(DownURL) + "/VMconfig.txt";
    imageUrl = std::string(DownURL) + "/Image.rar";
    listUrl = std::string(DownURL) + "/kvnlist.rar";
}

plat::HttpOptions CLauncherDlg::DownloadOptions()
{
    plat::HttpOptions o;
    o.headers = {"Accept: */*", "User-Agent:  Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)"};
    o.schemes = {"http", "https"};
    o.maxRedirects = 5;
    o.totalTimeoutMs = m_settings.downloadDeadlineMs;
    o.idleTimeoutMs = 30000;
    o.maxBodyBytes = m_settings.maxDownloadBytes;
    o.cancel = &m_closing;
    return o;
}

std::string CLauncherDlg::DownloadFailure(bool chart) const
{
    const plat::HttpResult& r = chart ? m_lastChartDownload : m_lastDownload;
    switch (r.status) {
    case plat::HttpStatus::Ok: return {};
    case plat::HttpStatus::TooLarge: return "too large";
    case plat::HttpStatus::Timeout: return "timed out";
    case plat::HttpStatus::Transfer: return "cut short";
    case plat::HttpStatus::HttpError: return "HTTP " + std::to_string(r.httpCode);
    case plat::HttpStatus::Connect: return "no answer";
    case plat::HttpStatus::BadRequest: return "bad address";
    case plat::HttpStatus::File: return m_noPartFile && !chart ? "game folder not writable" : "cannot write";
    case plat::HttpStatus::Redirects: return "too many redirects";
    case plat::HttpStatus::Cancelled: return "cancelled";
    }
    return "failed";
}

int CLauncherDlg::Download(const std::string& url, plat::PartFile* part, bool chart)
{
    if (!chart) busy = 1;
    plat::HttpOptions o = DownloadOptions();
    if (!chart && m_configDownload) o.maxBodyBytes = m_settings.maxConfigBytes;
    auto last = std::make_shared<uint64_t>(0);
    o.progress = [this, last](uint64_t received, uint64_t total) {
        // One update a 64 KiB, and the last, so the main loop is not flooded.
        if (received - *last < 65536 && received != total) return;
        *last = received;
        uint32_t range = total ? static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)) : 0;
        uint32_t pos = static_cast<uint32_t>(std::min<uint64_t>(received, UINT32_MAX));
        OnUi([this, range, pos] {
            if (range) host.SetProgressRange(IDC_PROGRESS, range);
            host.SetProgressPos(IDC_PROGRESS, pos);
        });
    };
    int result = -1;
    plat::HttpResult r;
    r.status = plat::HttpStatus::BadRequest;
    // A part file is made only for a web address (DownloadFile).
    if (part && part->ok()) r = m_services.httpGet(url, part->Fd(), o);
    result = r.ok() ? 0 : -1;
    if (!r.ok()) LauncherTrace("download", url + " failed: " + plat::HttpStatusName(r.status) + " " + r.error);
    (chart ? m_lastChartDownload : m_lastDownload) = r;
    if (chart && result == 0) chartFetched = 1;
    if (!chart) busy = 0;
    return result;
}

int CLauncherDlg::StartDownload(bool chart)
{
    std::atomic<bool> finished{false};
    std::thread worker;
    try {
        worker = std::thread([this, chart, &finished] {
            if (chart) ChartDownloadThreadProc();
            else DownloadThreadProc();
            finished = true;
            host.Post([] {}); // wakes a main loop that waits for it
        });
    } catch (const std::system_error&) {
        if (!chart) OnUi([this] { Box("Failed! ", "", plat::kBoxOk); });
        OnUi([this] { host.EndDialog(0); });
        return 0;
    }
    WaitWithMessagePump(worker, finished);
    return 1;
}

namespace {
bool IsWebAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }
} // namespace

int CLauncherDlg::DownloadFile(const std::string& url, const std::string& name)
{
    downloadUrl = url;
    downloadPath = GamePath(name);
    // The configuration is a few hundred bytes: it has a cap of its own.
    m_configDownload = name.rfind("VMconfig.", 0) == 0;
    m_lastDownload = plat::HttpResult{};
    m_noPartFile = false;
    // The body goes to a part file of this launcher's, beside the name, and
    // stays there while the update uses it (m_parts).
    auto part = std::make_unique<plat::PartFile>();
    m_parts.erase(name);
    if (IsWebAddress(url) && !part->Create(downloadPath)) {
        m_noPartFile = true;
        m_lastDownload.status = plat::HttpStatus::File;
        m_lastDownload.error = std::string("cannot make a file beside ") + downloadPath + ": " + std::strerror(errno);
        LauncherTrace("download", url + " failed: " + m_lastDownload.error);
        m_configDownload = false;
        return 1;
    }
    m_downloadPart = part->ok() ? part.get() : nullptr;
    StartDownload(false);
    m_downloadPart = nullptr;
    m_configDownload = false;
    if (m_lastDownload.ok()) m_parts[name] = std::move(part);
    return 1;
}

int CLauncherDlg::DownloadThreadProc() { return Download(downloadUrl, m_downloadPart, false); }

int CLauncherDlg::DownloadChart(const std::string& url, const std::string& name)
{
    chartUrl = url;
    chartPath = GamePath("Music/" + name);
    m_lastChartDownload = plat::HttpResult{};
    // Whole or nothing under the .tep name: the repair's check reads it there.
    plat::PartFile part;
    m_chartPart = IsWebAddress(url) && part.Create(chartPath) ? &part : nullptr;
    int started = StartDownload(true);
    m_chartPart = nullptr;
    if (m_lastChartDownload.ok() && !part.Commit(chartPath)) {
        m_lastChartDownload.status = plat::HttpStatus::File;
        chartFetched = 0;
    }
    return started;
}

int CLauncherDlg::ChartDownloadThreadProc() { return Download(chartUrl, m_chartPart, true); }

void CLauncherDlg::WaitWithMessagePump(std::thread& thread, const std::atomic<bool>& finished)
{
    // On the main thread the window keeps being served; a worker thread has
    // no window and only waits.
    if (OnMainThread()) host.PumpUntil([&] { return finished.load(); });
    thread.join();
}

void CLauncherDlg::PumpMessages()
{
    if (OnMainThread()) host.PumpMessages();
}

int CLauncherDlg::RunHiddenAndWait(const std::vector<std::string>& argv)
{
    busy = 1;
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    LauncherTrace("exec", line);
    int pid = m_closing ? -1 : m_services.spawn(argv[0], argv);
    OnUi([this] {
        host.SetProgressRange(IDC_PROGRESS, 100);
        host.SetProgressPos(IDC_PROGRESS, 20);
    });
    int code = -1;
    if (pid > 0) {
        m_unpackerPid = pid;
        if (m_closing) plat::TerminateProcess(pid); // closing began while it started
        code = m_services.wait(pid);
        m_unpackerPid = -1;
    }
    OnUi([this] { host.SetProgressPos(IDC_PROGRESS, 100); });
    busy = 0;
    return code;
}

void CLauncherDlg::DeleteDownloadedArchives()
{
    for (const char* name : {"kvnlist.rar", "Image.rar"}) {
        m_parts.erase(name); // removes this launcher's part file
        std::string p = GamePath(name);
        if (FileExists(p)) std::remove(p.c_str());
    }
}

void CLauncherDlg::DeleteFetchedConfig()
{
    m_parts.erase("VMconfig.txt");
    std::string p = GamePath("VMconfig.txt");
    if (FileExists(p)) std::remove(p.c_str());
}

namespace {

std::string Folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The targets of the launcher's part files, matched without regard to case:
// a name is resolved to the spelling it has on disk (GamePath) before its
// part file is made beside it. In the game folder: the configuration, as
// fetched and as written, and the two archives.
bool GameFolderTarget(const std::string& target)
{
    const std::string t = Folded(target);
    return t == "vmconfig.txt" || t == "vmconfig.ini" || t == "kvnlist.rar" || t == "image.rar";
}

// In Music: a repaired chart's download, v7maN.tep for a song number N (at
// most 24 bits, in decimal without leading zeros).
bool ChartDownloadTarget(const std::string& target)
{
    const std::string t = Folded(target);
    if (t.size() < 9 || t.compare(0, 4, "v7ma") != 0 || t.compare(t.size() - 4, 4, ".tep") != 0) return false;
    const std::string n = t.substr(4, t.size() - 8);
    if (n.size() > 8 || (n.size() > 1 && n[0] == '0')) return false;
    return std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void CLauncherDlg::RemoveLeftOvers()
{
    // Exactly what the launcher and the unpacker make, where they make it:
    // the launcher's part files in the game folder and in Music, and the
    // unpacker's staging folders in its two targets, the game folder (the
    // image archive) and Image (the chart list).
    const struct {
        const char* dir;
        plat::WorkingNames names;
    } where[] = {
        {"", {GameFolderTarget, true}},
        {"Image", {nullptr, true}},
        {"Music", {ChartDownloadTarget, false}},
    };
    int n = 0;
    for (const auto& w : where) n += plat::RemoveUnheldLeftOvers(*w.dir ? GamePath(w.dir) : currentDir, w.names);
    if (n) LauncherTrace("left-overs", "removed " + std::to_string(n));
}

std::string CLauncherDlg::FetchConfiguration(const std::string& url, const std::string& name, std::string* status)
{
    status->clear();
    DownloadFile(url, name);
    auto it = m_parts.find(name);
    if (it == m_parts.end()) {
        // No answer at all is "Not responding! "; an answer refused on the
        // way (too large, cut short, too slow, a redirect loop) says so.
        std::string why = DownloadFailure(false);
        bool noAnswer = m_lastDownload.status == plat::HttpStatus::HttpError ||
                        m_lastDownload.status == plat::HttpStatus::Connect ||
                        m_lastDownload.status == plat::HttpStatus::BadRequest;
        if (m_noPartFile) *status = "Game folder not writable!";
        else *status = noAnswer || why.empty() ? "Not responding! " : "Bad VMconfig.txt (" + why + ")";
        return {};
    }
    // The bytes checked here are the bytes that are kept: nothing read from
    // the folder later can stand in for them.
    std::string text;
    bool read = it->second->Read(&text);
    m_parts.erase(it);
    std::string problem = !read ? "unreadable" : ConfigurationWholeProblem(text, m_lastDownload.delimited);
    if (!problem.empty()) {
        LauncherTrace("config", "refused: " + problem);
        *status = "Bad VMconfig.txt (cut short)";
        return {};
    }
    problem = ConfigurationTextProblem(text);
    if (!problem.empty()) {
        LauncherTrace("config", "refused: " + problem);
        *status = "Bad VMconfig.txt (not a config)";
        return {};
    }
    // A server that does not resolve would stop every later start at
    // "DNS failure!", with no update to fetch a corrected copy.
    std::string server = plat::GetProfileStringFromText(text, "Server", "SrvIP", "");
    std::string address;
    plat::ResolveStatus found = m_services.resolve(server, &address);
    if (found != plat::ResolveStatus::Ok) {
        LauncherTrace("config", "refused: SrvIP " + server + (found == plat::ResolveStatus::NoSuchName ? " not found" : " lookup failed"));
        *status = found == plat::ResolveStatus::NoSuchName ? kNoSuchServer : kLookupFailed;
        return {};
    }
    return text;
}

bool CLauncherDlg::WriteConfiguration(const std::string& text)
{
    std::string ini = GamePath("VMconfig.ini");
    plat::PartFile part;
    return part.Create(ini) && part.Write(text) && part.Commit(ini);
}

void CLauncherDlg::FinishUpdate(const std::string& status, bool proceed)
{
    SetStatusText(status);
    SetButton(IDC_CHECK, true);
    if (proceed) EnableProceedButton();
}

namespace {
// What an unpacker exit says about its archive (the unpacker's exit codes).
std::string UnpackFailure(int code)
{
    switch (code) {
    case 3: return "damaged";
    case 4: return "refused";
    case 5: return "too large";
    case 7: return "empty";
    default: return "unpack failed";
    }
}
} // namespace

int CLauncherDlg::UpdateThreadProc()
{
    for (int i = 0; i < 30 && !m_closing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (m_closing) return 0;
    // Checked whole, as a configuration and by its server before anything
    // is fetched by it; kept in memory from here on.
    std::string refused;
    const std::string fetched = FetchConfiguration(configUrl, "VMconfig.txt", &refused);
    if (m_closing) return 0;
    if (fetched.empty()) {
        DeleteFetchedConfig();
        FinishUpdate(refused, true);
        return 0;
    }
    std::string newI = plat::GetProfileStringFromText(fetched, "Server", "VersionI", "").substr(0, 259);
    std::string newL = plat::GetProfileStringFromText(fetched, "Server", "VersionL", "").substr(0, 259);
    bool listChanged = newL != VersionL;
    bool imageChanged = newI != VersionI;
    if (!listChanged && !imageChanged) {
        DeleteDownloadedArchives();
        DeleteFetchedConfig();
        FinishUpdate("This is the latest! ", true);
        return 0;
    }

    SetStatusText("Update...");
    // Why each archive due was not installed ("" once it was).
    std::string listWhy, imageWhy;
    if (listChanged) {
        DownloadFile(listUrl, "kvnlist.rar");
        listWhy = DownloadFailure(false);
    }
    if (imageChanged && !m_closing) {
        DownloadFile(imageUrl, "Image.rar");
        imageWhy = DownloadFailure(false);
    }

    // A run counts only when the unpacker installed the whole archive.
    std::string zip = GamePath("zip");
    int runs = 0;
    bool listInstalled = false, imageInstalled = false;
    auto unpack = [&](bool due, const char* archive, const std::string& target, std::string* why) {
        if (!due || m_closing || !why->empty()) return false;
        auto part = m_parts.find(archive);
        if (part == m_parts.end()) {
            *why = "not fetched";
            return false;
        }
        if (!FileExists(zip)) {
            *why = "no unpacker";
            return false;
        }
        // The archive is unpacked from this launcher's own part file.
        int code = RunHiddenAndWait({zip, "x", "-o+", part->second->Path(), target});
        if (code != 0) *why = UnpackFailure(code);
        return code == 0;
    };
    listInstalled = unpack(listChanged, "kvnlist.rar", GamePath("Image") + "/", &listWhy);
    runs += listInstalled;
    imageInstalled = unpack(imageChanged, "Image.rar", currentDir + "/", &imageWhy);
    runs += imageInstalled;
    if (listChanged && !listInstalled) LauncherTrace("update", "kvnlist.rar: " + listWhy);
    if (imageChanged && !imageInstalled) LauncherTrace("update", "Image.rar: " + imageWhy);
    DeleteDownloadedArchives();
    if (m_closing) return 0;
    // The status of an archive due that was not installed.
    auto failed = [](const char* archive, const std::string& why) { return std::string(archive) + " failed (" + why + ")"; };
    if (runs == 0) {
        DeleteDownloadedArchives();
        DeleteFetchedConfig();
        // The only archive due is named, as one of two is below.
        std::string status = "Update failed!    ";
        if (listChanged != imageChanged) status = listChanged ? failed("kvnlist.rar", listWhy) : failed("Image.rar", imageWhy);
        FinishUpdate(status, false);
        return 0;
    }

    // The new configuration is the fetched one, except that an archive not
    // installed keeps its old version so the next start fetches it again.
    std::string text = fetched;
    if (listChanged && !listInstalled) text = plat::WriteProfileStringInText(text, "Server", "VersionL", VersionL);
    if (imageChanged && !imageInstalled) text = plat::WriteProfileStringInText(text, "Server", "VersionI", VersionI);
    bool replaced = WriteConfiguration(text);
    DeleteFetchedConfig();
    // "Success!" only when everything due was installed and recorded.
    std::string status = "Success!";
    if (listChanged && !listInstalled) status = failed("kvnlist.rar", listWhy);
    else if (imageChanged && !imageInstalled) status = failed("Image.rar", imageWhy);
    else if (!replaced) status = "VMconfig.ini not written";
    FinishUpdate(status, true);
    return 0;
}

// ---------------------------------------------------------------- charts

void CLauncherDlg::OnCheckCharts()
{
    if (widened == 0) {
        SetWindowWidth(host.Width() + 200);
        widened = 1;
    }
    if (repairing.load() == 1) {
        Box("Fixing KVN now! ", "", plat::kBoxOk);
        return;
    }
    CheckCharts();
    SetButton(IDC_REPAIR, true);
}

void CLauncherDlg::CheckCharts()
{
    if (host.ListRowCount(IDC_CHARTLIST) > 0) host.ListDeleteAll(IDC_CHARTLIST);
    badChartCount = 0;
    m_rowRecords.clear();
    // Read-only: the list is only read, and a read-only list is checked too.
    std::ifstream list(GamePath("Image/kvnlist.dat"), std::ios::binary);
    if (!list) return;
    uint8_t head[4];
    if (!list.read(reinterpret_cast<char*>(head), 4)) return;
    uint32_t count = head[0] | (head[1] << 8);
    for (uint32_t i = 0; i < count; ++i) {
        char record[300];
        if (!list.read(record, sizeof record)) break; // only whole records
        const uint8_t* r = reinterpret_cast<const uint8_t*>(record);
        uint32_t number = r[0] | (r[1] << 8) | (r[2] << 16);
        std::string title = plat::Cp936ToUtf8(std::string(record + 108, chart::FieldLength(record + 108, 32)));
        std::string base = "Music/v7ma" + Num(number);
        auto append = [&](const char* state) {
            host.ListAppend(IDC_CHARTLIST, {Num(number), title, state});
            m_rowRecords.emplace_back(record, sizeof record);
        };
        if (!FileExists(GamePath(base + ".kvm"))) {
            append("No  ");
            continue;
        }
        if (!FileExists(GamePath(base + ".kvn"))) {
            append("Lack");
            ++badChartCount;
            continue;
        }
        if (!StartsWith(GamePath(base + ".kvn"), std::string(record, sizeof record))) {
            append("Eror");
            ++badChartCount;
        }
    }
}

void CLauncherDlg::OnRepairCharts()
{
    if (repairing.load() == 1) return;
    int rows = host.ListRowCount(IDC_CHARTLIST);
    if (badChartCount == 0) {
        if (rows > 0) Box("Only able to fix songs within the music list", "", plat::kBoxOk);
        return;
    }
    if (rows == 0) return;
    host.SetProgressRange(IDC_PROGRESS, static_cast<uint32_t>(badChartCount) & 0xFFFF);
    SetStatusText("Fixing......");
    repairing = 1;
    for (int r = 0; r < rows && stopRepair.load() == 0 && !host.Ended(); ++r) {
        if (host.ListText(IDC_CHARTLIST, r, 2) == "No  ") continue;
        std::string n = host.ListText(IDC_CHARTLIST, r, 0);
        std::string url = std::string(kvnURL) + "/v7ma" + n + ".kvn";
        std::string name = "v7ma" + n + ".tep";
        chartFetched = 0;
        DownloadChart(url, name);
        std::string tep = GamePath("Music/" + name);
        if (host.Ended()) { // the dialog closed while the chart was fetched: nothing unchecked stays
            if (FileExists(tep)) std::remove(tep.c_str());
            break;
        }
        // The download is the chart only when it passes the check's own
        // rule: its first 300 bytes are the list's record. Anything else (an
        // error page with a 2xx status, a cut body) is deleted and the old
        // chart stays.
        bool fetched = chartFetched.load() == 1 && FileExists(tep);
        bool listed = fetched && static_cast<size_t>(r) < m_rowRecords.size() && StartsWith(tep, m_rowRecords[r]);
        if (fetched && !listed) LauncherTrace("repair", "v7ma" + n + ".kvn: not the listed chart");
        else if (!fetched) LauncherTrace("repair", "v7ma" + n + ".kvn: " + DownloadFailure(true));
        host.ListSetText(IDC_CHARTLIST, r, 2, listed ? "OK" : "FAILED");
        if (listed) {
            // One rename: the chart is never missing on the way.
            std::rename(tep.c_str(), GamePath("Music/v7ma" + n + ".kvn").c_str());
        } else if (FileExists(tep)) {
            std::remove(tep.c_str());
        }
    }
    SetStatusText("Fixed!  ");
    repairing = 0;
}

// ---------------------------------------------------------------- the client

std::string CLauncherDlg::ResolveServerAddress(const std::string& name)
{
    std::string a;
    return m_services.resolve(name, &a) == plat::ResolveStatus::Ok && !a.empty() ? a : "NO";
}

int CLauncherDlg::BuildGameCommandLine()
{
    std::string address = ResolveServerAddress(SrvIP);
    if (address == "NO") return 0;
    std::string pairs;
    for (int i = 0; i < 8; ++i) {
        pairs += address + " " + SrvPort;
        if (i < 7) pairs += " ";
    }
    commandLine = std::string(" 1 0 patch ") + SrvTrade + " 1 1 1 1 1 1 1 1 " + pairs;
    return 1;
}

void CLauncherDlg::OnProceed()
{
    if (repairing.load() == 1) {
        if (Box("修复KVN中，如果现在进入游戏会中断修复，确定进入吗?", kCloseCaption, plat::kBoxOkCancel) != plat::kIdOk)
            return;
        stopRepair = 1;
    }
    StopWorkers();
    host.EndDialog(plat::kIdOk);
    // The client gets the line's tokens as its arguments; the empty text
    // before the line's first blank is the program-name token.
    std::string program = GamePath("V7Net32");
    std::vector<std::string> argv = {program};
    size_t i = 0;
    while (i < commandLine.size()) {
        while (i < commandLine.size() && commandLine[i] == ' ') ++i;
        size_t j = i;
        while (j < commandLine.size() && commandLine[j] != ' ') ++j;
        if (j > i) argv.push_back(commandLine.substr(i, j - i));
        i = j;
    }
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    LauncherTrace("exec", line);
    int pid = m_services.spawn(program, argv);
    LauncherTrace("client", "pid " + std::to_string(pid));
}
