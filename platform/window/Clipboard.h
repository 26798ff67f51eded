#pragma once
// The clipboard as text of code page 936: SDL's clipboard text (UTF-8),
// converted on the way in and out; characters GBK cannot hold are dropped
// on the way in. Without SDL video a clipboard of the process stands in, so
// headless runs and tests copy and paste too.
#include <string>
#include <string_view>

namespace plat {

// False when the text could not be placed.
bool SetClipboardText(std::string_view cp936);
// Empty when the clipboard holds no text.
std::string GetClipboardText();

} // namespace plat
