/*
 * Keeps one process-wide chart tag rule behind a mutex. Current() loads it from the option file on
 * first use, unless SetCurrent() has already installed a rule. Matches() and Apply() both derive
 * the stamp from the header's version value and pair it with the key picked by the low three bits
 * of the song id.
 */
#include "Game/ChartTag.h"

#include "platform/system/Profile.h"

#include <mutex>

namespace {

std::mutex g_tagLock;
bool g_tagLoaded = false;
ChartTagRule g_tagRule;

} // namespace

ChartTagRule ChartTagRule::Default()
{
    return ChartTagRule{{0x3A5C, 0x91E7, 0x5D0B, 0xC46F, 0x2B93, 0xE718, 0x7F24, 0x0C6D}, 0x7600, 0x0101};
}

ChartTagRule ChartTagRule::FromSettings()
{
    ChartTagRule r = Default();
    const std::string file = plat::OptionFilePath();
    char name[8] = "Key0";
    for (int i = 0; i < 8; ++i) {
        name[3] = static_cast<char>('0' + i);
        // A missing entry returns the default passed in, so each key keeps its built-in value
        // unless the option file names it; larger numbers are cut to 16 bits.
        r.keys[i] = static_cast<uint16_t>(plat::GetProfileInt(file, "ChartTag", name, r.keys[i]));
    }
    r.stampBase = static_cast<uint16_t>(plat::GetProfileInt(file, "ChartTag", "StampBase", r.stampBase));
    r.stampStep = static_cast<uint16_t>(plat::GetProfileInt(file, "ChartTag", "StampStep", r.stampStep));
    return r;
}

const ChartTagRule& ChartTagRule::Current()
{
    std::lock_guard<std::mutex> lock(g_tagLock);
    // Only the first call reads the settings; after that, or after SetCurrent(), the stored rule
    // is returned as it is.
    if (!g_tagLoaded) {
        g_tagRule = FromSettings();
        g_tagLoaded = true;
    }
    return g_tagRule;
}

void ChartTagRule::SetCurrent(const ChartTagRule& rule)
{
    std::lock_guard<std::mutex> lock(g_tagLock);
    g_tagRule = rule;
    g_tagLoaded = true;
}

bool ChartTagRule::Matches(const ChartHeader& header) const
{
    const uint16_t stamp = Stamp(chart::VersionValue(header.version));
    if (header.tagStamp != stamp)
        return false;
    // The song id is cast to unsigned before masking, so negative ids also give an index of 0..7;
    // song id 8888 gives 8888 & 7 = 0, so keys[0] is used.
    const uint16_t key = keys[static_cast<uint32_t>(header.songId) & 7u];
    return static_cast<uint16_t>(header.tagCheck ^ key) == header.tagStamp;
}

void ChartTagRule::Apply(ChartHeader* header) const
{
    header->tagStamp = Stamp(chart::VersionValue(header->version));
    // The check word is the stamp XORed with the key, which is exactly the equality Matches()
    // tests, so a header passed through Apply() always matches the same rule.
    header->tagCheck = static_cast<uint16_t>(header->tagStamp ^ keys[static_cast<uint32_t>(header->songId) & 7u]);
}
