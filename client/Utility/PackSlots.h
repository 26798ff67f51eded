#pragma once
// The three pack slots as the engine reads them. The state manager owns the
// packs and answers; the free functions ask the one that registered itself
// (Utility/ScreenRequests.h) and answer as for a missing pack without one.
#include "Utility/FileStream.h"
#include "Utility/PackingFile.h"

#include <cstdint>

// Pack slots.
enum : int32_t { PACK_AVATAR = 0, PACK_INTERFACE = 1, PACK_PLAYING = 2, PACK_NONE = 3 };

class PackSlots {
public:
    // The pack's open result (0 for a bad slot or a pack that cannot be
    // opened); a pack of slot 1 or 2 that opens becomes the current pack.
    virtual int32_t OpenPack(int32_t slot) = 0;
    virtual void ClosePack(int32_t slot) = 0;
    virtual int32_t FindPackEntry(int32_t slot, const char* name, PackEntry* out) = 0;
    // Reads the entry's size bytes into buffer; returns the bytes read.
    virtual int32_t ReadPackEntry(int32_t slot, const PackEntry* entry, void* buffer) = 0;
    virtual int32_t GetCurrentPack() const = 0;
    virtual PackingFile* GetPack(int32_t slot) = 0;
    // Opens the pack and returns a stream on the named entry; the caller
    // reads it and closes the pack (ClosePack) when the stream is open. A
    // missing entry is reported and the pack closed again: the stream then
    // is not open.
    virtual FileStream LoadPackFile(int32_t slot, const char* name) = 0;

protected:
    ~PackSlots() = default;
};

// Without a state manager: OpenPack, FindPackEntry and ReadPackEntry give 0,
// GetCurrentPack PACK_NONE, GetPack null, LoadPackFile a stream that is not
// open, and ClosePack does nothing.
int32_t OpenPack(int32_t slot);
void ClosePack(int32_t slot);
int32_t FindPackEntry(int32_t slot, const char* name, PackEntry* out);
int32_t ReadPackEntry(int32_t slot, const PackEntry* entry, void* buffer);
int32_t GetCurrentPack();
PackingFile* GetPack(int32_t slot);
FileStream LoadPackFile(int32_t slot, const char* name);
