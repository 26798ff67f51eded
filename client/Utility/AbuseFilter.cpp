#include "Utility/AbuseFilter.h"

#include "Interface/State.h"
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
    if (!g_StateManager) return false;
    // A pack that did not open is not closed again.
    if (!g_StateManager->OpenPack(PACK_INTERFACE)) return false;
    PackEntry entry{};
    if (!g_StateManager->FindPackEntry(PACK_INTERFACE, kWordFile, &entry) || entry.size == 0) {
        g_StateManager->ClosePack(PACK_INTERFACE);
        return false;
    }
    std::string data(entry.size, '\0');
    const int32_t got = g_StateManager->ReadPackEntry(PACK_INTERFACE, &entry, data.data());
    g_StateManager->ClosePack(PACK_INTERFACE);
    if (got <= 0) return false;
    data.resize(static_cast<size_t>(got));
    LoadText(data);
    return true;
}

void AbuseFilter::LoadText(std::string_view text)
{
    words.clear();
    characters.clear();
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
        }
        start = end + 1;
    }
    loaded = 1;
}

bool AbuseFilter::Contains(const char* text) const
{
    if (!loaded || !text || characters.empty()) return false;
    const std::u32string t = Characters(std::string_view(text, std::strlen(text)));
    for (const std::u32string& w : characters)
        if (t.find(w) != std::u32string::npos) return true;
    return false;
}
