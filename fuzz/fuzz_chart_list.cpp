// Image/kvnlist.dat as an archive may bring it: the check reads only whole
// records and lists every song it cannot match.
#include "LauncherDlg.h"

#include "platform/dialog/FakeDialog.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch folder a run, removed at exit.
    static const struct Scratch {
        std::string dir;
        Scratch() : dir(Make()) {}
        ~Scratch() { std::error_code ec; std::filesystem::remove_all(dir, ec); }
        static std::string Make()
        {
        char tmpl[] = "/tmp/fuzzlist.XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        std::string d = tmpl;
        std::filesystem::create_directories(d + "/Image");
        std::filesystem::create_directories(d + "/Music");
        // One installed song with a chart, so the comparison runs too.
        if (FILE* f = std::fopen((d + "/Music/v7ma1.kvm").c_str(), "wb")) std::fclose(f);
        if (FILE* f = std::fopen((d + "/Music/v7ma1.kvn").c_str(), "wb")) {
            std::fputs("kvn", f);
            std::fclose(f);
        }
        return d;
        }
    } scratch;
    const std::string& dir = scratch.dir;
    if (FILE* f = std::fopen((dir + "/Image/kvnlist.dat").c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    plat::FakeDialogHost host;
    CLauncherDlg dlg(host, LauncherServices{}, LauncherSettings{});
    dlg.currentDir = dir;
    dlg.CheckCharts();
    size_t records = size >= 4 ? (size - 4) / 300 : 0;
    size_t count = size >= 2 ? (data[0] | (data[1] << 8)) : 0;
    if (static_cast<size_t>(host.ListRowCount(IDC_CHARTLIST)) > std::min(records, count)) __builtin_trap();
    if (dlg.badChartCount > host.ListRowCount(IDC_CHARTLIST)) __builtin_trap();
    return 0;
}
