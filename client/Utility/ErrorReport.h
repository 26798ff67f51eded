#pragma once
// The client's failure reports: shown, never logged. While the game runs a
// report opens the in-game message box, whose OK ends the program; before the
// state manager exists the game window is closed and a system message box
// shows the report.
#include <cstdint>

// Does nothing and returns false when show is 0 (a silent report). Otherwise
// formats "%s" (line < 0) or "%s : %d, %s" (text, line, source file) into a
// 256-byte message, hands it to System::ShowError and, when that could not
// show it, shows a system message box with the caption; returns true.
bool ReportError(int32_t show, const char* caption, const char* text, int32_t line, const char* sourceFile);
// The same for a device or COM result code, whose text comes from the result
// table: does nothing and returns false for 0 (success).
bool ReportHResult(int32_t result, const char* caption, int32_t line, const char* sourceFile);
// Kept for callers that pass a show flag first: silent when show is 0.
bool ReportHResult(int32_t show, const char* caption, int32_t result, int32_t line, const char* sourceFile);
// The English text of a result code; "Unrecognized error value." for a code
// the table does not know.
const char* ResultText(int32_t result);
