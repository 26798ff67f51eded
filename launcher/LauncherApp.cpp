// VelmoraLauncher: the launcher program. One application object; its one
// dialog runs modally and the program ends when it closes.
#include "LauncherDlg.h"

#include "platform/system/GtkInit.h"

#include <cstdio>

class CLauncherApp {
public:
    // Runs the main dialog; FALSE: the program ends when it has closed.
    bool InitInstance();
};

bool CLauncherApp::InitInstance()
{
    std::unique_ptr<plat::DialogHost> host = plat::CreateGtkDialogHost(kAppName);
    if (!host) {
        std::fprintf(stderr, "%s: cannot open the display\n", kAppName);
        return false;
    }
    CLauncherDlg dlg(*host);
    dlg.DoModal();
    return false;
}

static CLauncherApp theApp;

int main()
{
    plat::SetGtkEnvironment(); // before any thread is made
    theApp.InitInstance();
    return 0;
}
