/*
 * TextBuffer keeps its text inline or in a heap copy, chosen by length in Set; mode tells Get
 * which one to read, and copying goes through Set. CopyTextBounded and SplitTextDbcs cut text only
 * at character boundaries of code page 936.
 */
#include "Utility/TextBuffer.h"

#include "platform/system/Encoding.h"
#include "platform/system/Paths.h"

#include <cstring>

TextBuffer::~TextBuffer() { delete[] heapText; }

TextBuffer::TextBuffer(const TextBuffer& other)
{
    Init();
    Set(other.Get());
}

TextBuffer& TextBuffer::operator=(const TextBuffer& other)
{
    if (this != &other) {
        // Copy first: other's text may live in this buffer's heap copy.
        TextBuffer copy;
        copy.Set(other.Get());
        Clear();
        Set(copy.Get());
    }
    return *this;
}

void TextBuffer::Init()
{
    mode = 1;
    heapText = nullptr;
    std::memset(inlineText, 0, sizeof inlineText);
}

void TextBuffer::Set(const char* text)
{
    if (!text) text = "";
    const size_t len = std::strlen(text);
    // Example: 254 characters plus the terminator fit the 256-byte inline array; 255 characters go
    // to the heap.
    if (len < 255) {
        // The text may point into our own heap copy; copy before freeing.
        std::memmove(inlineText, text, len + 1);
        delete[] heapText;
        heapText = nullptr;
        mode = 1;
        return;
    }
    // The new copy is made before heapText is freed, because text may point into heapText.
    char* copy = new char[len + 1];
    std::memcpy(copy, text, len + 1);
    delete[] heapText;
    heapText = copy;
    mode = 2;
}

int32_t TextBuffer::Length() const { return static_cast<int32_t>(std::strlen(Get())); }

void TextBuffer::Clear()
{
    delete[] heapText;
    heapText = nullptr;
    mode = 1;
    std::memset(inlineText, 0, sizeof inlineText);
}

void CopyTextBounded(char* out, size_t outSize, const char* text)
{
    if (!out || outSize == 0) return;
    if (!text) text = "";
    const size_t len = std::strlen(text);
    const char* end = text + len;
    size_t n = 0;
    while (n < len) {
        // c is the byte length of the character at n. A two-byte character that would pass outSize
        // - 1 is left out whole. Example: outSize 4 and "ab" followed by a two-byte character
        // gives n = 2, c = 2, 4 > 3, so out is "ab".
        size_t c = plat::Cp936CharLen(text + n, end);
        if (n + c > outSize - 1) break;
        n += c;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void SplitTextDbcs(const char* s, std::vector<std::string>* out, int32_t maxBytes)
{
    if (!s || !out || !*s) return;
    if (maxBytes < 1) {
        out->emplace_back(s);
        return;
    }
    const char* start = s;
    const char* p = s;
    while (*p) {
        p = plat::CharNextCp936(p);
        // A piece is closed as soon as it reaches maxBytes. A two-byte character that crosses the
        // limit makes that piece maxBytes + 1 bytes long.
        if (p - start >= maxBytes) {
            out->emplace_back(start, size_t(p - start));
            start = p;
        }
    }
    // Whatever is left after the last full piece becomes the final, shorter piece.
    if (p > start) out->emplace_back(start, size_t(p - start));
}
