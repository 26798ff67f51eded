#pragma once
// Reading a whole image entry from one of the state manager's pack slots
// (0 avatar, 1 interface, 2 playing).
#include <cstdint>
#include <functional>
#include <vector>

// False when the slot has no such entry.
bool ReadPackEntryBytes(int32_t packSlot, const char* name, std::vector<uint8_t>* out);
// Opening and closing a slot around a reload.
int32_t OpenImagePack(int32_t packSlot);
void CloseImagePack(int32_t packSlot);

// Tests hand entries in without pack files; null restores the packs.
using PackEntrySource = std::function<bool(int32_t slot, const char* name, std::vector<uint8_t>* out)>;
void SetPackEntrySource(PackEntrySource source);
