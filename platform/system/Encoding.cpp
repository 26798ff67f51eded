/*
 * Converts text between UTF-8 and GB18030 through iconv. Convert streams the input through a
 * 1024-byte buffer and puts a marker in place of each byte it cannot convert. When no converter
 * can be opened, it returns the input unchanged. Utf8ToGbk converts one UTF-8 sequence at a time,
 * so it can count characters for the byte position and keep only results one or two bytes long.
 */
#include "platform/system/Encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace plat {
namespace {

std::string Convert(std::string_view in, const char* to, const char* from, const char* bad)
{
    iconv_t cd = ::iconv_open(to, from);
    // With no converter the input comes back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[1024];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = ::iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the buffer filled; its part is already appended and the loop
            // refills it.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip one byte and mark it.
            out += bad;
            ++src;
            --left;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // A final call with no input flushes any pending shift state into buf.
    char* dst = buf;
    size_t room = sizeof buf;
    ::iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    ::iconv_close(cd);
    return out;
}

// The byte length of the UTF-8 sequence a lead byte begins (1 for a byte
// that begins none).
size_t Utf8Length(unsigned char c)
{
    // F0-F4 begin four bytes, E0-EF three and C2-DF two; F5-FF, C0 and C1 count as one.
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

} // namespace

std::string Utf8ToGbk(std::string_view text, size_t charPos, size_t* bytePos)
{
    std::string out;
    if (bytePos) *bytePos = 0;
    iconv_t cd = ::iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter only ASCII is known to be the same.
        for (size_t i = 0, n = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // A character starts at each byte that is not a continuation byte; only ASCII other
            // than NUL is kept.
            if ((c & 0xC0) != 0x80 && n++ == charPos && bytePos) *bytePos = out.size();
            if (c && c < 0x80) out += static_cast<char>(c);
        }
        if (bytePos && charPos >= text.size()) *bytePos = out.size();
        return out;
    }
    bool posSet = false;
    size_t index = 0;
    for (size_t i = 0; i < text.size(); ++index) {
        // index also counts each invalid byte dropped below, so such a byte takes one character
        // number.
        if (index == charPos && bytePos) {
            *bytePos = out.size();
            posSet = true;
        }
        // The min stops a sequence cut off at the end of the text from reading past it; iconv then
        // leaves bytes unconverted and one is dropped.
        size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        char* src = const_cast<char*>(text.data() + i);
        size_t left = n;
        char buf[8];
        char* dst = buf;
        size_t room = sizeof buf;
        // Eight bytes hold any single converted character.
        const size_t r = ::iconv(cd, &src, &left, &dst, &room);
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t got = static_cast<size_t>(dst - buf);
        // Unconverted bytes left over (left != 0) also mean the sequence was not one character.
        if (r == static_cast<size_t>(-1) || left != 0) {
            // Not a character: one byte is dropped and the next one tried.
            i += 1;
            continue;
        }
        // A three-byte UTF-8 ideograph gives got == 2 and is kept; a four-byte result is skipped,
        // yet i still moves past the whole sequence.
        i += n;
        // Four-byte sequences are GB18030's own, outside GBK.
        if (got == 1 ? buf[0] != '\0' : got == 2) out.append(buf, got);
    }
    ::iconv_close(cd);
    // A charPos past the last character gets the result's length.
    if (bytePos && !posSet) *bytePos = out.size();
    return out;
}

// Each undecodable byte gets one replacement sequence.
std::string Cp936ToUtf8(std::string_view text) { return Convert(text, "UTF-8", "GB18030", "\xEF\xBF\xBD"); }
std::string Utf8ToCp936(std::string_view text) { return Convert(text, "GB18030", "UTF-8", "?"); }

} // namespace plat
