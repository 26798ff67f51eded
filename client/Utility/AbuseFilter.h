#pragma once
// The chat word filter: the forbidden words of the interface pack's
// "abusedata.kvs", and the test whether a text holds any of them. Callers
// decide what a hit means (usually the text is refused).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AbuseFilter {
public:
    // Loads the list; loaded is 1 when it was read.
    AbuseFilter();
    virtual ~AbuseFilter();

    // Reads "abusedata.kvs" from the interface pack: one word per line,
    // lines ended by LF or CR LF. Empty lines give no word. False when the
    // pack does not open or the entry is missing or empty.
    bool Load();
    // The same from the file's bytes (what Load reads from the pack).
    void LoadText(std::string_view text);
    // True when a listed word occurs in text, compared character by
    // character (a double-byte character never matches across a character
    // boundary) and with case respected. False when the list was not loaded.
    bool Contains(const char* text) const;

    std::vector<std::string> words;
    int32_t loaded = 0;

private:
    // The words as characters, made once at load: each character of code
    // page 936 (one, two or four bytes) packed into one 32-bit unit.
    std::vector<std::u32string> characters;
};

extern AbuseFilter* g_AbuseFilter;
