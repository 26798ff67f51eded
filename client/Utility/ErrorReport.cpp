#include "Utility/ErrorReport.h"

#include "platform/system/MessageBox.h"

#include <cstdio>

// INTERIM: the in-game message box path (through System::ShowError) comes
// with the System object; until then every report goes to a system box.
int ReportError(int32_t show, const char* caption, const char* text, int32_t line, const char* sourceFile)
{
    if (!show) return 0;
    char buf[1024];
    if (line < 0)
        std::snprintf(buf, sizeof buf, "%s", text ? text : "");
    else
        std::snprintf(buf, sizeof buf, "%s : %d, %s", text ? text : "", line, sourceFile ? sourceFile : "");
    plat::MessageBox(buf, caption, plat::MB_OK);
    return 0;
}

const char* ResultText(int32_t) { return "Unknown error"; }

int ReportHResult(int32_t show, const char* caption, int32_t hr, int32_t line, const char* sourceFile)
{
    return ReportError(show, caption, ResultText(hr), line, sourceFile);
}
