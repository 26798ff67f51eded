#pragma once
// Profile (ini) files with the read, default and write semantics of the
// Windows profile functions: sections and keys match without regard to ASCII
// case, a write keeps every other line of the file, and the file is replaced
// atomically. The text is bytes (code page 936), never converted.
#include <cstdint>
#include <string>

namespace plat {

// The option file, option.ini, in the settings folder.
std::string OptionFilePath();

// Value of key in section, or `def` when the file, section or key is missing.
// Leading and trailing blanks of the value are dropped; a value enclosed in
// double quotes loses the quotes.
std::string GetProfileString(const std::string& file, const char* section, const char* key, const char* def);
// As GetPrivateProfileString: copies into buf (size bytes, always terminated),
// returns the number of bytes copied without the terminator.
uint32_t GetProfileString(const std::string& file, const char* section, const char* key, const char* def,
                          char* buf, uint32_t size);
// As GetPrivateProfileInt: the leading decimal integer of the value (an
// optional sign, "0x" hex too), 0 for a value that does not start with one,
// and `def` when the key is missing.
int32_t GetProfileInt(const std::string& file, const char* section, const char* key, int32_t def);
// As WritePrivateProfileString: value null deletes the key, key null deletes
// the section. Creates the file and section as needed. False when the file
// cannot be written (nothing is changed then).
bool WriteProfileString(const std::string& file, const char* section, const char* key, const char* value);

// The same two on the text of a profile file held in memory: the value (or
// def), and the text with the key written (its line breaks kept, CR LF for an
// empty text).
std::string GetProfileStringFromText(const std::string& text, const char* section, const char* key, const char* def);
std::string WriteProfileStringInText(const std::string& text, const char* section, const char* key, const char* value);

// Fault injection for tests: while set, every write fails.
void SetProfileWriteFailure(bool fail);

} // namespace plat
