#pragma once
// A text holder: texts shorter than 255 characters stay inline, longer ones
// get a heap copy of exactly length + 1 bytes. Also the two helpers that cut
// texts at character boundaries of code page 936.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TextBuffer {
public:
    TextBuffer() { Init(); }
    virtual ~TextBuffer();
    TextBuffer(const TextBuffer& other);
    TextBuffer& operator=(const TextBuffer& other);

    void Init();
    void Set(const char* text);
    const char* Get() const { return mode == 2 && heapText ? heapText : inlineText; }
    char CharAt(int32_t index) const { return Get()[index]; }
    int32_t Length() const;
    void Clear();

    int32_t mode = 1;
    char* heapText = nullptr;
    char inlineText[256];
};

// Copies at most outSize - 1 bytes of text into out, cut at a character
// boundary of code page 936, and terminates it.
void CopyTextBounded(char* out, size_t outSize, const char* text);

// Cuts text into pieces of maxBytes (one byte more where a two-byte
// character straddles the limit), the rest last, appended to out in order.
// maxBytes below 1 gives the whole text as one piece.
void SplitTextDbcs(const char* text, std::vector<std::string>* out, int32_t maxBytes);
