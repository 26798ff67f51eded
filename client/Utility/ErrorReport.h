#pragma once
// The one failure-reporting function of the client, and the table that turns
// a device result code into English text.
#include <cstdint>

// Formats "%s" (line < 0) or "%s : %d, %s" (text, line, source file) and,
// when show is nonzero, shows it: in the in-game message box when the state
// manager exists, otherwise in a system message box after closing the window.
// Returns 0.
int ReportError(int32_t show, const char* caption, const char* text, int32_t line, const char* sourceFile);
// The same for a device result code: the text is the code's entry of the
// result table.
int ReportHResult(int32_t show, const char* caption, int32_t hr, int32_t line, const char* sourceFile);
// The English text of a result code ("Unknown error" when the table has none).
const char* ResultText(int32_t hr);
