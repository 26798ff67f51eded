#pragma once
// The whisper-name history of the session data: the names whispered to or
// from, in the order they were first used, and the current whisper target.
#include <cstdint>

// The index of the first entry equal to nickname (byte for byte); a new name
// is appended. With makeCurrent the current index becomes that index.
uint16_t AddWhisperName(const char* nickname, int32_t makeCurrent);
// The current whisper target's name; empty when there is none.
const char* CurrentWhisperName();
