/*
 * Reads description-script text one line at a time and splits each line into typed fields, with
 * helpers for path parts and for sorting fixed-width names. ReadLine walks a zero-terminated
 * buffer through a position the caller holds, drops "//" comments and skips blank lines through
 * IsBlank; Scan then cuts the line into blank-separated or quoted fields and converts each by a
 * printf-like format. SortNames orders fixed-stride name records through CompareNames and
 * SwapNames. Every function is static and none keeps state between calls.
 */
#include "Utility/ParserBase.h"

#include "Utility/ErrorReport.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

void ReportScriptFormat()
{
    ReportError(1, "주의", "파일 포맷이 맞지 않아 로딩되지 못했습니다.", -1, "Utility\\ParserBase");
}

// line must have 256 writable bytes, because a blank line is zeroed in full. A one-character line
// such as "x" counts as blank before any character is looked at.
bool ParserBase::IsBlank(char* line, int32_t& length)
{
    bool blank = length < 2;
    if (!blank) {
        blank = true;
        for (int32_t i = 0; i < length; ++i) {
            char c = line[i];
            if (c != ' ' && c != '\t' && c != '\r') {
                blank = false;
                break;
            }
        }
    }
    if (blank) {
        std::memset(line, 0, 256);
        length = 0;
    }
    return blank;
}

// Characters build up in line until an LF. At each LF, IsBlank either returns the line or zeroes
// it, so a line that holds only a comment comes out empty and is skipped.
bool ParserBase::ReadLine(char line[256], const char* text, int32_t& position, int32_t report)
{
    std::memset(line, 0, 256);
    int32_t length = 0;
    bool inComment = false;
    if (text && position >= 0) {
        for (;;) {
            const char c = text[position];
            if (c == '\0') break;
            ++position;
            if (c == '\n') {
                // position already points past the LF here, so the next call starts on the
                // following line.
                if (!IsBlank(line, length)) return true;
                // A comment ends at its LF, so the next line is read normally.
                inComment = false;
                continue;
            }
            if (inComment) continue;
            // position has already moved past c, so text[position] is the character after it. A
            // lone '/' is kept in the line.
            if (c == '/' && text[position] == '/') {
                inComment = true;
                continue;
            }
            // Overlong lines keep their first 255 characters.
            if (length < 255) line[length++] = c;
        }
    }
    // Only the end of the text leads here; characters collected after the last LF are thrown away.
    std::memset(line, 0, 256);
    if (report) ReportScriptFormat();
    return false;
}

// Each field uses two format characters. Example: the line "POS 1a" with "%s%x" gives "POS" and
// 0x1a = 26.
bool ParserBase::Scan(const char* line, const char* format, ...)
{
    if (!line || !format) return false;
    va_list args;
    va_start(args, format);
    const char* p = line;
    const char* f = format;
    bool result = true;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (*p == '\n' || *p == '\0') break;
        const char* start;
        size_t len;
        // A quoted field is what lies between the quotes, blanks included. Without a closing quote
        // the field is empty and the rest of the line is used up.
        if (*p == '"') {
            const char* close = std::strchr(p + 1, '"');
            if (close) {
                start = p + 1;
                len = static_cast<size_t>(close - start);
                p = close + 1;
            } else {
                start = p;
                len = 0;
                p += std::strlen(p);
            }
        } else {
            start = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
            len = static_cast<size_t>(p - start);
        }
        // When fields remain but the format has run out, this returns false. Targets already
        // written keep their values.
        if (f[0] != '%' || f[1] == '\0') {
            result = false;
            break;
        }
        const char conv = f[1];
        f += 2;
        char field[256];
        // The field is cut to 255 bytes, which is why a %s target needs room for 256.
        if (len > 255) len = 255;
        std::memcpy(field, start, len);
        field[len] = '\0';
        if (conv == 'd') {
            *va_arg(args, int32_t*) = static_cast<int32_t>(std::strtol(field, nullptr, 10));
        } else if (conv == 'f') {
            *va_arg(args, float*) = std::strtof(field, nullptr);
        } else if (conv == 's') {
            // len + 1 copies the terminator as well.
            std::memcpy(va_arg(args, char*), field, len + 1);
        } else if (conv == 'x') {
            *va_arg(args, int32_t*) = static_cast<int32_t>(std::strtoul(field, nullptr, 16));
        } else {
            result = false;
            break;
        }
    }
    va_end(args);
    return result;
}

int32_t ParserBase::TokenLength(const char* text, int32_t quote)
{
    if (!text) return 0;
    if (quote) {
        // With quote set, text is taken to begin after an opening quote. The count stops before
        // the next quote.
        const char* q = std::strchr(text, '"');
        return q ? static_cast<int32_t>(q - text) : 0;
    }
    int32_t n = 0;
    while (text[n] && text[n] != ' ' && text[n] != '\t' && text[n] != '\r' && text[n] != '\n') ++n;
    return n;
}

// Example with "a.b" and '.': fromEnd 1 gives 2; fromEnd 0 gives index 1 minus 1 = 0.
int32_t ParserBase::FindChar(char ch, const char* text, int32_t fromEnd)
{
    if (!text) return 0;
    if (fromEnd) {
        const char* q = std::strrchr(text, ch);
        return q ? static_cast<int32_t>(q - text) + 1 : 0;
    }
    const char* q = std::strchr(text, ch);
    // Searching for '\0' would find the terminator, so that case returns 0.
    if (!q || ch == '\0') return 0;
    return static_cast<int32_t>(q - text) - 1;
}

// Copies at most outSize - 1 bytes and always terminates out; from must not be null.
static void CopyBounded(char* out, size_t outSize, const char* from)
{
    if (!out || outSize == 0) return;
    size_t n = std::strlen(from);
    if (n >= outSize) n = outSize - 1;
    std::memcpy(out, from, n);
    out[n] = '\0';
}

// A '/' anywhere wins over '\\'. "a\\b/c" gives "c", but "a/b\\c" gives "b\\c".
void ParserBase::FileNameOfPath(char* out, size_t outSize, const char* path)
{
    if (!path) path = "";
    const char* slash = std::strrchr(path, '/');
    if (!slash) slash = std::strrchr(path, '\\');
    CopyBounded(out, outSize, slash ? slash + 1 : path);
}

void ParserBase::GetExtension(char* out, size_t outSize, const char* path)
{
    if (!path) path = "";
    const char* dot = std::strrchr(path, '.');
    CopyBounded(out, outSize, dot ? dot + 1 : "");
}

// At most stride bytes are compared; names equal over the whole stride compare as 0.
int ParserBase::CompareNames(const char* a, const char* b, int32_t stride)
{
    for (int32_t i = 0; i < stride; ++i) {
        const signed char ca = static_cast<signed char>(a[i]);
        const signed char cb = static_cast<signed char>(b[i]);
        // The terminator (0) sorts before every other byte, so a prefix comes
        // first; bytes 0x80 and above are negative and sort before it only
        // when compared with each other or with ASCII, never with the end.
        if (ca == 0 || cb == 0) {
            // Both names end at the same place, so they are equal.
            if (ca == cb) return 0;
            return ca == 0 ? -1 : 1;
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

void ParserBase::SwapNames(char* a, char* b, int32_t stride)
{
    // The temporary holds one whole record of stride bytes, terminator and padding included.
    std::vector<char> tmp(a, a + stride);
    std::memcpy(a, b, static_cast<size_t>(stride));
    std::memcpy(b, tmp.data(), static_cast<size_t>(stride));
}

// For each i, every later record that sorts before it is swapped in, so position i ends with the
// smallest of the rest. This takes about count²/2 comparisons.
void ParserBase::SortNames(char* names, int32_t count, int32_t stride)
{
    if (!names || count < 2 || stride < 1) return;
    for (int32_t i = 0; i < count - 1; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            if (CompareNames(names + static_cast<size_t>(i) * stride, names + static_cast<size_t>(j) * stride, stride) > 0)
                SwapNames(names + static_cast<size_t>(i) * stride, names + static_cast<size_t>(j) * stride, stride);
}
