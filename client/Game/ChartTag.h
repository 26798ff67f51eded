#pragma once
// The chart tag: two words of the header that mark a chart the client must
// not play (charts of format 2.7 and later are tested). The stamp rule and
// the eight constants are the game's own; they are settings (section
// [ChartTag] of the option file) with a built-in default, so that the tools
// that write charts and the client always agree.
#include "Game/ChartHeader.h"

#include <cstdint>

struct ChartTagRule {
    uint16_t keys[8];      // chosen by the low three bits of the song id
    uint16_t stampBase;    // stamp(v) = stampBase + v * stampStep (16 bits)
    uint16_t stampStep;

    static ChartTagRule Default();
    // The default, overridden by Key0..Key7, StampBase and StampStep of
    // [ChartTag] in the option file.
    static ChartTagRule FromSettings();
    // The rule NoteChart::Load uses: read from the settings on first use.
    static const ChartTagRule& Current();
    static void SetCurrent(const ChartTagRule& rule);

    uint16_t Stamp(uint16_t versionValue) const
    {
        return static_cast<uint16_t>(stampBase + versionValue * stampStep);
    }
    // True when the header carries the tag (its version value is not looked at).
    bool Matches(const ChartHeader& header) const;
    // Writes a tag that matches into the header (for test charts).
    void Apply(ChartHeader* header) const;
};
