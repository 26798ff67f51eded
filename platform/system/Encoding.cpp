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

} // namespace plat
