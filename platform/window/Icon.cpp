// The program's icon, drawn here: seven lanes on a dark field, a few notes
// falling in them and the judgement line across, in a square with rounded
// corners.
#include "platform/window/Window.h"

#include <cstddef>

namespace plat {

std::vector<uint32_t> LoadIconResource(int32_t id)
{
    if (id != ICON_PROGRAM) return {};
    const int n = IconResourceSize();
    std::vector<uint32_t> px(static_cast<size_t>(n * n), 0);
    const uint32_t field = 0xFF1C2030, laneDark = 0xFF242A3E, laneLight = 0xFF2C3450, line = 0xFFF0F0F0;
    // Note colours of the seven lanes: white keys and blue keys, gold middle.
    const uint32_t note[7] = {0xFFE8E8E8, 0xFF40A0FF, 0xFFE8E8E8, 0xFFFFC830, 0xFFE8E8E8, 0xFF40A0FF, 0xFFE8E8E8};
    // Top row of the note in each lane.
    const int noteY[7] = {6, 14, 3, 18, 10, 4, 15};
    const int r = 5;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Rounded corners: outside the quarter circles stays clear.
            const int cx = x < r ? r - 1 - x : x >= n - r ? x - (n - r) : -1;
            const int cy = y < r ? r - 1 - y : y >= n - r ? y - (n - r) : -1;
            if (cx >= 0 && cy >= 0 && cx * cx + cy * cy > r * r) continue;
            uint32_t c = field;
            const int lx = x - 2;
            if (lx >= 0 && lx < 28) {
                const int lane = lx / 4;
                c = lane % 2 ? laneLight : laneDark;
                if (lx % 4 != 3 && y >= noteY[lane] && y < noteY[lane] + 3) c = note[lane];
            }
            if (y == 25 || y == 26) c = line;
            px[static_cast<size_t>(y * n + x)] = c;
        }
    }
    return px;
}

} // namespace plat
