#include "Utility/AbuseFilter.h"

#include "Utility/PackSlots.h"
#include "Utility/PackingFile.h"

#include "platform/system/Paths.h"

#include <cstring>

AbuseFilter* g_AbuseFilter = nullptr;

namespace {

const char kWordFile[] = "abusedata.kvs";

// The text as a run of characters, each character's bytes packed into one
// unit, so that a search over units never starts inside a character.
std::u32string Characters(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const size_t n = plat::Cp936CharLen(p, end);
        char32_t unit = 0;
        for (size_t i = 0; i < n; ++i) unit = unit << 8 | static_cast<unsigned char>(p[i]);
        out.push_back(unit);
        p += n;
    }
    return out;
}

} // namespace

AbuseFilter::AbuseFilter() { loaded = Load() ? 1 : 0; }

AbuseFilter::~AbuseFilter() = default;

bool AbuseFilter::Load()
{
    // A pack that did not open (or no state manager) is not closed again.
    if (!OpenPack(PACK_INTERFACE)) return false;
    PackEntry entry{};
    if (!FindPackEntry(PACK_INTERFACE, kWordFile, &entry) || entry.size == 0) {
        ClosePack(PACK_INTERFACE);
        return false;
    }
    std::string data(entry.size, '\0');
    const int32_t got = ReadPackEntry(PACK_INTERFACE, &entry, data.data());
    ClosePack(PACK_INTERFACE);
    if (got <= 0) return false;
    data.resize(static_cast<size_t>(got));
    LoadText(data);
    return true;
}

void AbuseFilter::LoadText(std::string_view text)
{
    words.clear();
    characters.clear();
    byFirst.clear();
    words.reserve(2000);
    characters.reserve(2000);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only the CR of a CR LF pair goes; an LF-only list keeps its last letters.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // An empty word would occur in every text.
        if (!line.empty()) {
            words.emplace_back(line);
            characters.push_back(Characters(line));
            byFirst[characters.back().front()].push_back(static_cast<uint32_t>(characters.size() - 1));
        }
        start = end + 1;
    }
    loaded = 1;
}

bool AbuseFilter::Contains(const char* text) const
{
    if (!loaded || !text || characters.empty()) return false;
    const std::u32string t = Characters(std::string_view(text, std::strlen(text)));
    for (size_t i = 0; i < t.size(); ++i) {
        const auto it = byFirst.find(t[i]);
        if (it == byFirst.end()) continue;
        for (uint32_t k : it->second) {
            const std::u32string& w = characters[k];
            if (w.size() <= t.size() - i && t.compare(i, w.size(), w) == 0) return true;
        }
    }
    return false;
}
