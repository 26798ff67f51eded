// Loading a chart's sample archive into the key-sound slots.
#include "Game/NoteChart.h"

#include <algorithm>
#include <string>

using namespace chart;

namespace {

// The archive beside the chart: the chart path's folder and the header's name.
std::string ArchivePathFor(const char* chartPath, const char* sampleFile)
{
    std::string path(chartPath);
    size_t cut = path.find_last_of("\\/");
    path.resize(cut == std::string::npos ? 0 : cut + 1);
    return path + sampleFile;
}

} // namespace

void NoteChart::ShiftOldBankEvents()
{
    // Older archives start their background-bank samples 40 ms early; each
    // such event moves 40 ms later, in front of the first later event.
    for (auto& list : m_background) {
        std::vector<uint8_t> moved(list.size(), 0);
        size_t i = 0;
        while (i < list.size()) {
            if (!(list[i].event & kBankBit) || moved[i]) {
                ++i;
                continue;
            }
            const uint32_t ms = list[i].ms + 40;
            size_t j = i + 1;
            while (j < list.size() && list[j].ms <= ms)
                ++j;
            list[i].ms = ms;
            // [i, j) becomes the events after it, then the moved one.
            std::rotate(list.begin() + i, list.begin() + i + 1, list.begin() + j);
            std::rotate(moved.begin() + i, moved.begin() + i + 1, moved.begin() + j);
            moved[j - 1] = 1;
            if (j == i + 1)
                ++i;
        }
    }
}

int NoteChart::LoadSamples(const char* chartPath, const uint8_t* bankFlags)
{
    if (!chartPath || !bankFlags)
        return 0;
    if (!IsPlainSampleFile(m_header.sampleFile, sizeof m_header.sampleFile))
        return 0;
    std::string archive = ArchivePathFor(chartPath, m_header.sampleFile);
    (void)archive;
    // INTERIM: the key-sound slots and the archive reader are not on main yet.
    return 0;
}
