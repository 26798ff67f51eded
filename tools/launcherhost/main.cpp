// v7launcherhost: the launcher's dialog on the fake host of the unit tests,
// with the real downloads, host lookups and unpacker, as a process that a
// test can kill at a moment it chooses. It runs the start and the update and
// then waits to be killed; its trace (V7NET_TRACE) is the launcher's own.
// V7_HOLD_LOOKUP=NAME: a lookup of NAME prints "[host] looking up NAME" and
// never returns, so a test can kill the launcher inside the check that
// looks the configuration's server up.
#include "LauncherDlg.h"

#include "platform/dialog/FakeDialog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    plat::FakeDialogHost host;
    LauncherServices services = DefaultLauncherServices();
    if (const char* hold = std::getenv("V7_HOLD_LOOKUP")) {
        std::string held = hold;
        auto real = services.resolve;
        services.resolve = [held, real](const std::string& name, std::string* address) {
            if (name != held) return real(name, address);
            std::fprintf(stderr, "[host] looking up %s\n", name.c_str());
            std::fflush(stderr);
            for (;;) ::pause();
        };
    }
    CLauncherDlg dlg(host, services);
    dlg.Create();
    host.PumpFor([&] { return dlg.UpdateFinished() || host.Ended(); }, 24 * 3600 * 1000);
    host.PumpMessages();
    std::fprintf(stderr, "[host] done %s\n", dlg.statusText.c_str());
    std::fflush(stderr);
    for (;;) ::pause();
}
