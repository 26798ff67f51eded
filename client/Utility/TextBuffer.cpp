#include "Utility/TextBuffer.h"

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
    if (len < 255) {
        // The text may point into our own heap copy; copy before freeing.
        std::memmove(inlineText, text, len + 1);
        delete[] heapText;
        heapText = nullptr;
        mode = 1;
        return;
    }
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
