// Loading a chart's sample archive into the key-sound slots.
#include "Game/NoteChart.h"

#include "Sound/SampleArchive.h"
#include "Sound/SoundManager.h"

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
    if (!chartPath || !bankFlags || !g_SoundManager)
        return 0;
    // The name comes from a downloaded chart: only a plain name beside it.
    if (!IsPlainSampleFile(m_header.sampleFile, sizeof m_header.sampleFile))
        return 0;
    SampleArchive archive;
    if (!archive.Open(ArchivePathFor(chartPath, m_header.sampleFile), m_header.version))
        return 0;
    if (archive.GetVersion() < kVersionM30)
        ShiftOldBankEvents();
    g_SoundManager->FreeKeySounds();

    // Background samples go to slot index + 1000 when the chart uses them;
    // indexes that have no slot are skipped.
    auto slotOf = [bankFlags](const SampleEntry& e) -> int {
        const int index = e.index & 0xFFFF;
        if (e.kind < 0)
            return (index < kBankSlots && bankFlags[index]) ? index + SoundManager::kBackgroundSlotBase : -1;
        return index < SoundManager::kKeySoundCount ? index : -1;
    };
    std::vector<SampleArchive::DecodedSample> samples;
    archive.DecodeAll([&](const SampleEntry& e) { return slotOf(e) >= 0; }, samples);
    for (SampleArchive::DecodedSample& s : samples) {
        if (!s.ok || s.pcm.empty())
            continue;   // an entry that does not decode is skipped
        if (!g_SoundManager->LoadKeySound(slotOf(s.entry), s.pcm.data(), static_cast<uint32_t>(s.pcm.size()),
                                          s.format)) {
            archive.Close();
            return 0;
        }
        std::vector<uint8_t>().swap(s.pcm);
    }
    archive.Close();
    return 1;
}
