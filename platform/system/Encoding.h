#pragma once
// Conversions between the program's text (code page 936, read as GB18030)
// and UTF-8, used only at the SDL, clipboard, browser and message-box edges.
#include <string>
#include <string_view>

namespace plat {
// Invalid bytes become U+FFFD; never fails.
std::string Cp936ToUtf8(std::string_view text);
// Characters GB18030 cannot hold become '?'; never fails.
std::string Utf8ToCp936(std::string_view text);
// UTF-8 to code page 936 proper (GBK) for text the program takes in (input
// method, clipboard): characters GBK cannot hold, bytes that are not UTF-8
// and NUL are dropped. With charPos, *bytePos receives the byte position in
// the result where the input's character number charPos began (the result's
// length for a position at or past the end).
std::string Utf8ToGbk(std::string_view text, size_t charPos = 0, size_t* bytePos = nullptr);

// The next character of code page 936 text: a lead byte (0x81-0xFE) with a
// trail byte makes two bytes, anything else one; never past the terminator,
// also after a lone lead byte.
inline const char* CharNextCp936(const char* p)
{
    if (!p || !*p) return p;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x81 && c <= 0xFE && p[1] != '\0') return p + 2;
    return p + 1;
}
} // namespace plat
