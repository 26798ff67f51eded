// VMconfig.ini / VMconfig.txt as a download may bring them: the launcher
// reads the eight keys within their lengths and builds the client's line.
#include "LauncherDlg.h"

#include "CommandLine.h"
#include "Network/SessionData.h"
#include "platform/dialog/FakeDialog.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch file a run, removed at exit.
    static const struct Scratch {
        std::string path;
        Scratch()
        {
            char tmpl[] = "/tmp/fuzzcfg.XXXXXX";
            int fd = ::mkstemp(tmpl);
            if (fd >= 0) ::close(fd);
            path = tmpl;
        }
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    plat::FakeDialogHost host;
    LauncherServices services;
    services.httpGet = [](const std::string&, int, const plat::HttpOptions&) { return plat::HttpResult{}; };
    services.resolve = [](const std::string& name, std::string* address) {
        *address = name.size() < 16 ? "127.0.0.1" : "";
        return address->empty() ? plat::ResolveStatus::NoSuchName : plat::ResolveStatus::Ok;
    };
    services.spawn = [](const std::string&, const std::vector<std::string>&) { return -1; };
    services.wait = [](int) { return -1; };
    CLauncherDlg dlg(host, services, LauncherSettings{});
    // What passes the check of a fetched configuration must build a line of
    // the client's form.
    const bool accepted = ConfigurationProblem(path).empty();
    dlg.ReadServerConfig(path);
    // Each value is read within its own field and ended there.
    const struct {
        const char* text;
        size_t size;
    } fields[] = {{dlg.DownURL, sizeof dlg.DownURL}, {dlg.News, sizeof dlg.News},
                  {dlg.SrvTrade, sizeof dlg.SrvTrade}, {dlg.SrvIP, sizeof dlg.SrvIP},
                  {dlg.SrvPort, sizeof dlg.SrvPort}, {dlg.kvnURL, sizeof dlg.kvnURL},
                  {dlg.VersionI, sizeof dlg.VersionI}, {dlg.VersionL, sizeof dlg.VersionL}};
    for (const auto& f : fields)
        if (!std::memchr(f.text, 0, f.size)) __builtin_trap();
    if (dlg.BuildGameCommandLine()) {
        if (dlg.commandLine.rfind(" 1 0 patch ", 0) != 0) __builtin_trap();
        // An accepted configuration gives exactly 1 + 4 + 8 + 16 tokens.
        if (accepted) {
            size_t tokens = 0;
            for (size_t i = 0; i < dlg.commandLine.size(); ++i)
                if (dlg.commandLine[i] != ' ' && (i == 0 || dlg.commandLine[i - 1] == ' ')) ++tokens;
            if (tokens != 4 + 8 + 16) __builtin_trap();
        }
        auto session = std::make_unique<SessionData>();
        std::vector<std::string> hosts[8];
        std::vector<int32_t> ports[8];
        ParseCommandLineInto(dlg.commandLine, *session, hosts, ports);
    }
    return 0;
}
