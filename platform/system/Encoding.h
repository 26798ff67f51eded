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
} // namespace plat
