// The word filter over outside bytes: the input up to its first NUL is the
// word file, the rest the text asked about. A hit must be a word that
// occurs in the text's bytes; no word may be empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Utility/AbuseFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string_view file = all.substr(0, cut);
    const std::string text(cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1));

    AbuseFilter filter;
    filter.LoadText(file);
    bool anyBytes = false;
    for (const std::string& w : filter.words) {
        if (w.empty() || w.find('\n') != std::string::npos) __builtin_trap();
        if (std::strstr(text.c_str(), w.c_str())) anyBytes = true;
    }
    // Matching by characters is stricter than by bytes, never looser.
    if (filter.Contains(text.c_str()) && !anyBytes) __builtin_trap();
    return 0;
}
