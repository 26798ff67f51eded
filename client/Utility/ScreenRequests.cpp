/*
 * Passes engine calls on to the state manager's screen and pack interfaces through two file-level
 * pointers that RegisterScreenRequests sets and WithdrawScreenRequests clears. When nothing is
 * registered, each forwarding function returns 0, PACK_NONE, null, a default FileStream or false,
 * or drops the request. The screens namespace also sorts screen ids into play and room-play
 * screens.
 */
#include "Utility/ScreenRequests.h"

namespace {

// Written by the state manager's constructor and destructor only, as the
// state manager's own global is; the network thread reads it to open boxes.
ScreenRequests* g_requests = nullptr;
// Set and cleared together with g_requests, so packs are reachable only while a state manager is
// registered.
PackSlots* g_packs = nullptr;

} // namespace

void RegisterScreenRequests(ScreenRequests* requests, PackSlots* packs)
{
    g_requests = requests;
    g_packs = packs;
}

void WithdrawScreenRequests(const ScreenRequests* requests)
{
    // Only the registered object clears the pointers, and the pack pointer is cleared with them
    // without being compared.
    if (g_requests != requests) return;
    g_requests = nullptr;
    g_packs = nullptr;
}

// --- packs ---

int32_t OpenPack(int32_t slot) { return g_packs ? g_packs->OpenPack(slot) : 0; }

void ClosePack(int32_t slot)
{
    if (g_packs) g_packs->ClosePack(slot);
}

int32_t FindPackEntry(int32_t slot, const char* name, PackEntry* out)
{
    return g_packs ? g_packs->FindPackEntry(slot, name, out) : 0;
}

int32_t ReadPackEntry(int32_t slot, const PackEntry* entry, void* buffer)
{
    return g_packs ? g_packs->ReadPackEntry(slot, entry, buffer) : 0;
}

int32_t GetCurrentPack() { return g_packs ? g_packs->GetCurrentPack() : PACK_NONE; }

PackingFile* GetPack(int32_t slot) { return g_packs ? g_packs->GetPack(slot) : nullptr; }

FileStream LoadPackFile(int32_t slot, const char* name)
{
    if (g_packs) return g_packs->LoadPackFile(slot, name);
    return FileStream();
}

// --- screens ---

namespace screens {

int32_t CurrentScreen() { return g_requests ? g_requests->GetCurrentStateId() : 0; }

uint32_t CurrentPopupId() { return g_requests ? g_requests->GetPopupId() : 0; }

// The type is the high 16 bits of the popup id. Example: PopupId(4, 4095) = 0x40FFF, which gives
// 4.
int32_t CurrentPopupType() { return static_cast<int32_t>(CurrentPopupId() >> 16); }

bool RequestScreen(int32_t id) { return g_requests ? g_requests->RequestState(id) : false; }

void OpenScreenPopup(int32_t type, int32_t subId, const char* text, int32_t param)
{
    if (g_requests) g_requests->OpenPopup(type, subId, text, param);
}

void PostScreenMessage(int32_t type, int32_t value, intptr_t pointer, int32_t param)
{
    if (g_requests) g_requests->PostManagerMessage(type, value, pointer, param);
}

// Tutorial play counts as a play screen here but is not a room play screen below.
bool IsPlayScreen(int32_t screen)
{
    return screen == SCREEN_NORMAL_PLAY || screen == SCREEN_TUTORIAL_PLAY || screen == SCREEN_ALBUM_PLAY ||
           screen == SCREEN_COUPLE_PLAY;
}

bool IsRoomPlayScreen(int32_t screen)
{
    return screen == SCREEN_NORMAL_PLAY || screen == SCREEN_ALBUM_PLAY || screen == SCREEN_COUPLE_PLAY;
}

} // namespace screens
