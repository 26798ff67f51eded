#pragma once
// The program's registry values (DWORD and float values under one key path)
// kept as a small typed key-value file, registry.txt, in the settings folder.
// One line a value: "<key path>\t<name>\t<dword|float>\t<value>".
#include <cstdint>
#include <string>

namespace plat {

bool RegGetDword(const std::string& keyPath, const char* name, uint32_t* out);
bool RegSetDword(const std::string& keyPath, const char* name, uint32_t value);
bool RegGetFloat(const std::string& keyPath, const char* name, float* out);
bool RegSetFloat(const std::string& keyPath, const char* name, float value);
bool RegDeleteValue(const std::string& keyPath, const char* name);

// The file the values are kept in.
std::string RegistryFilePath();

// Fault injection for tests: while set, every write fails.
void SetRegistryWriteFailure(bool fail);

} // namespace plat
