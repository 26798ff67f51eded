#pragma once
// A text holder: texts shorter than 255 characters stay inline, longer ones
// get a heap copy of exactly length + 1 bytes.
#include <cstdint>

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
