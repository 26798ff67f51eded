#include "platform/system/Encoding.h"

#include <iconv.h>

#include <cerrno>

namespace plat {
namespace {

std::string Convert(std::string_view in, const char* to, const char* from, const char* bad)
{
    iconv_t cd = ::iconv_open(to, from);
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
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip one byte and mark it.
            out += bad;
            ++src;
            --left;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    size_t room = sizeof buf;
    ::iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    ::iconv_close(cd);
    return out;
}

} // namespace

std::string Cp936ToUtf8(std::string_view text) { return Convert(text, "UTF-8", "GB18030", "\xEF\xBF\xBD"); }
std::string Utf8ToCp936(std::string_view text) { return Convert(text, "GB18030", "UTF-8", "?"); }

bool DecodeGbkStrict(std::string_view text, std::u32string* out)
{
    iconv_t cd = ::iconv_open("UTF-32LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string bytes(text.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(text.data());
    size_t left = text.size();
    char* dst = bytes.data();
    size_t room = bytes.size();
    const size_t r = ::iconv(cd, &src, &left, &dst, &room);
    ::iconv_close(cd);
    if (r == static_cast<size_t>(-1) || left != 0) return false;
    const size_t n = static_cast<size_t>(dst - bytes.data()) / 4;
    std::u32string chars(n, U'\0');
    for (size_t i = 0; i < n; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i * 4);
        chars[i] = char32_t(b[0]) | char32_t(b[1]) << 8 | char32_t(b[2]) << 16 | char32_t(b[3]) << 24;
    }
    if (out) *out = std::move(chars);
    return true;
}

} // namespace plat
