/*
 * Loads six picture sheets from image pack 2 into the surface registry's lasting layer and draws
 * numbers and indicator frames from them. The constructor publishes the instance in
 * g_NumberSprites and adds a display restore hook whose callbacks run Release, Load and
 * RestoreSurfaces on this instance. Number draws go through DrawDigits, which clamps the value to
 * what the slots hold and draws one frame per digit from the units leftwards. Every draw goes
 * through DrawFrame, which skips a null sheet, so drawing before Load or after Release shows
 * nothing.
 */
#include "Game/NumberSprites.h"

#include "Display/DXSurface.h"
#include "Display/DisplayManager.h"
#include "Display/PackReader.h"
#include "Display/SurfaceRegistry.h"

#include <algorithm>

// Set by the constructor; the destructor clears it only while it still points at that instance.
NumberSprites* g_NumberSprites = nullptr;

namespace {

constexpr int32_t kPlayingPack = 2;
constexpr int32_t kLastingLayer = 1;

void LoadSheet(DXSurface*& sheet, const char* name)
{
    // Without a registry the sheet pointer keeps whatever value it had.
    if (!g_SurfaceRegistry) return;
    g_SurfaceRegistry->FindOrLoadSurface(&sheet, name, kPlayingPack, kLastingLayer);
    // A sheet that failed to load is not the registry's: let it go here.
    if (sheet && !g_SurfaceRegistry->Contains(sheet, kLastingLayer)) {
        sheet->Release();
        delete sheet;
        sheet = nullptr;
    }
}

void DrawFrame(DXSurface* sheet, uint32_t frame, int32_t x, int32_t y, DXSurface* target)
{
    // This bound check is what makes an out-of-range frame, or a negative frame cast to uint32_t,
    // draw nothing.
    if (!sheet || frame >= sheet->GetFrameCount()) return;
    sheet->SetFrame(frame);
    sheet->Draw(target, x, y, nullptr);
}

// slots[k] is the x of digit k (the units at k = 0).
template <size_t N>
void DrawDigits(DXSurface* sheet, uint32_t value, const int32_t (&slots)[N], int32_t oneShift, int32_t y,
                DXSurface* target)
{
    // Builds N nines: with N = 4 it goes 9, 99, 999, 9999, so 12345 is drawn as 9999.
    uint32_t largest = 9;
    for (size_t k = 1; k < N; ++k) largest = largest * 10 + 9;
    value = std::min(value, largest);
    size_t k = 0;
    // A do-while, so a value of 0 still draws one "0" at slots[0]; leading zeros are never drawn:
    // 42 in four slots draws 2 at slots[0] and 4 at slots[1], then stops.
    do {
        const uint32_t digit = value % 10;
        DrawFrame(sheet, digit, slots[k] + (digit == 1 ? oneShift : 0), y, target);
        value /= 10;
        ++k;
    } while (value != 0 && k < N);
}

} // namespace

// A new display drops the sheets with the old one and loads them again; the
// 3D effects switched off restore their surfaces.
NumberSprites::NumberSprites()
{
    g_NumberSprites = this;
    DisplayRestoreHook hook;
    hook.owner = this;
    hook.releaseStep = "NumberSprites::Release";
    hook.remakeStep = "NumberSprites::Load";
    hook.release = [](void* owner) { static_cast<NumberSprites*>(owner)->Release(); };
    hook.remake = [](void* owner) { static_cast<NumberSprites*>(owner)->Load(); };
    hook.restoreStep = "NumberSprites::RestoreSurfaces";
    hook.restoreSurfaces = [](void* owner) { static_cast<NumberSprites*>(owner)->RestoreSurfaces(); };
    DisplayManager::AddRestoreHook(hook);
}

NumberSprites::~NumberSprites()
{
    // The hook is removed first, so no display rebuild can call back into an instance that is
    // being destroyed.
    DisplayManager::RemoveRestoreHook(this);
    Release();
    if (g_NumberSprites == this) g_NumberSprites = nullptr;
}

int32_t NumberSprites::Load()
{
    // The pack is opened once around all six loads. Load returns 1 whether or not each sheet
    // actually loaded.
    OpenImagePack(kPlayingPack);
    LoadSheet(scoreSheet, "PointNum.kvs");
    LoadSheet(noteNumberSheet, "NotePointNum.kvs");
    LoadSheet(kezSheet, "Note_KezNum.kvs");
    LoadSheet(equalizerSheet, "equalizer_ani.kvs");
    LoadSheet(timeSheet, "PlayTimeNum.kvs");
    LoadSheet(stockSheet, "Buffer.kvs");
    CloseImagePack(kPlayingPack);
    return 1;
}

void NumberSprites::Release()
{
    for (DXSurface** sheet : {&noteNumberSheet, &scoreSheet, &kezSheet, &equalizerSheet, &timeSheet, &stockSheet}) {
        if (!*sheet) continue;
        ImageBase* image = *sheet;
        // Remove receives a copy of the pointer, so the member is nulled separately on the next
        // line.
        if (g_SurfaceRegistry) g_SurfaceRegistry->Remove(&image, kLastingLayer);
        // Gone with the registry (or never its own): the pointer is stale either way.
        *sheet = nullptr;
    }
}

void NumberSprites::RestoreSurfaces()
{
    for (DXSurface* sheet : {noteNumberSheet, scoreSheet, kezSheet, equalizerSheet, timeSheet, stockSheet})
        if (sheet) sheet->Restore();
}

void NumberSprites::DrawScore(uint32_t value, int32_t xRight, int32_t y, DXSurface* target)
{
    // Score digits are 24 px apart, and a 1 is moved 5 px to the right.
    const int32_t slots[8] = {xRight,       xRight - 24,  xRight - 48,  xRight - 72,
                              xRight - 96,  xRight - 120, xRight - 144, xRight - 168};
    DrawDigits(scoreSheet, value, slots, 5, y, target);
}

void NumberSprites::DrawCount(uint32_t value, int32_t xRight, int32_t y)
{
    const int32_t slots[4] = {xRight, xRight - 10, xRight - 20, xRight - 30};
    DrawDigits(noteNumberSheet, value, slots, 1, y, nullptr);
}

void NumberSprites::DrawKezChain(uint32_t value, int32_t xRight, int32_t y)
{
    const int32_t slots[2] = {xRight, xRight - 26};
    DrawDigits(kezSheet, value, slots, 3, y, nullptr);
}

void NumberSprites::DrawPlayTime(uint32_t value, int32_t xRight, int32_t y)
{
    // The play-time slots are not evenly spaced: the gaps are 27 px and then 33 px.
    const int32_t slots[3] = {xRight, xRight - 27, xRight - 60};
    DrawDigits(timeSheet, value, slots, 3, y, nullptr);
}

void NumberSprites::DrawEqualizer(int32_t frame, int32_t x, int32_t y)
{
    // A negative frame returns here; DrawFrame's bound check would reject its unsigned cast
    // anyway.
    if (frame < 0) return;
    DrawFrame(equalizerSheet, static_cast<uint32_t>(frame), x, y, nullptr);
}

void NumberSprites::DrawStockIcon(int32_t frame, int32_t x, int32_t y)
{
    if (frame < 0) return;
    DrawFrame(stockSheet, static_cast<uint32_t>(frame), x, y, nullptr);
}
