#pragma once
// The six picture sheets of the play screens' numbers and indicators: the
// score, the judgement counts, the Kez chain, the play time (digits 0-9 as
// frames, drawn right-aligned from the units leftwards), the equaliser bars
// and the stock icons. One instance for the whole run, in g_NumberSprites;
// each instance joins the display's rebuild while it lives.
#include <cstdint>

class DXSurface;

class NumberSprites {
public:
    NumberSprites();
    virtual ~NumberSprites();

    // Loads the six sheets from the playing pack into the lasting layer; 1.
    int32_t Load();
    // Takes the six sheets out of the lasting layer.
    void Release();
    void RestoreSurfaces();

    // A value with more digits than the slots is drawn as the largest value
    // they hold (99999999, 9999, 99, 999).
    void DrawScore(uint32_t value, int32_t xRight, int32_t y, DXSurface* target);
    void DrawCount(uint32_t value, int32_t xRight, int32_t y);
    void DrawKezChain(uint32_t value, int32_t xRight, int32_t y);
    void DrawPlayTime(uint32_t value, int32_t xRight, int32_t y);
    // A frame beyond the sheet draws nothing.
    void DrawEqualizer(int32_t frame, int32_t x, int32_t y);
    void DrawStockIcon(int32_t frame, int32_t x, int32_t y);

    DXSurface* noteNumberSheet = nullptr;
    DXSurface* scoreSheet = nullptr;
    DXSurface* kezSheet = nullptr;
    DXSurface* equalizerSheet = nullptr;
    DXSurface* timeSheet = nullptr;
    DXSurface* stockSheet = nullptr;

    NumberSprites(const NumberSprites&) = delete;
    NumberSprites& operator=(const NumberSprites&) = delete;
};

extern NumberSprites* g_NumberSprites;
