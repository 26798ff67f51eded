#pragma once
// Line reader and field scanner of the description scripts, with the path
// helpers and the name sort that the patch installer shares.
#include <cstddef>
#include <cstdint>

class ParserBase {
public:
    ParserBase() = default;
    virtual ~ParserBase() = default;

    // Collects the next non-blank line of the zero-terminated text from
    // position into line (at most 255 characters are kept; the rest of an
    // overlong line is dropped), advancing position past its LF. "//" starts a
    // comment that runs to the LF; CR stays in the line. Returns false at the
    // end of the text (text after the last LF is never returned); with report
    // nonzero that is reported as a format error.
    static bool ReadLine(char line[256], const char* text, int32_t& position, int32_t report);
    // A line of fewer than 2 characters, or of blanks, tabs and CR only, is
    // blank; a blank line is zeroed and its length set to 0.
    static bool IsBlank(char* line, int32_t& length);
    // Reads the line's fields into the targets in the order of format, a run
    // of %d (int32_t*), %f (float*), %s (char*, room for 256 bytes) and %x
    // (int32_t* or uint32_t*). The end of the line ends the scan with true,
    // leaving the remaining targets as they were; a field without a
    // conversion left, or an unknown conversion, gives false.
    static bool Scan(const char* line, const char* format, ...);
    // With quote nonzero the characters before the next double quote (0 when
    // there is none); else those before the next blank, tab, CR, LF or end.
    static int32_t TokenLength(const char* text, int32_t quote);
    // fromEnd nonzero: 1-based position of the last ch, 0 when absent.
    // fromEnd 0: index of the first ch minus 1, so -1 when it is the first
    // character and 0 both when it is the second and when it is absent.
    static int32_t FindChar(char ch, const char* text, int32_t fromEnd);
    // The part after the last '/' or, when there is none, after the last '\\'.
    static void FileNameOfPath(char* out, size_t outSize, const char* path);
    // The text after the last '.'; empty when there is none.
    static void GetExtension(char* out, size_t outSize, const char* path);
    // Exchange sort of count zero-terminated names stride bytes apart,
    // ascending by byte value taken as signed, a prefix before longer names.
    static void SortNames(char* names, int32_t count, int32_t stride);
    static void SwapNames(char* a, char* b, int32_t stride);
    // Signed byte order of SortNames: <0, 0, >0.
    static int CompareNames(const char* a, const char* b, int32_t stride);
};

// The format report of the script reader ("주의", source Utility\ParserBase).
void ReportScriptFormat();
