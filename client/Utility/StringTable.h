#pragma once
// The program's string table (Simplified Chinese, code page 936), compiled
// in and looked up by id as the string resources were.
#include <cstdint>

// The text of id, or null when the table has none.
const char* LookupString(int32_t id);
