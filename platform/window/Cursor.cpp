/*
 * Builds the program's arrow cursors as SDL colour cursors drawn from a character picture, and
 * tracks which one is current. LoadCursorResource returns a heap Cursor that owns both the ARGB
 * surface and the SDL cursor. SetCursor records it in g_current and shows or hides the system
 * cursor. DestroyCursor frees both handles; if the cursor was current, it first switches SDL back
 * to its default cursor, so SDL is not left with a freed cursor set.
 */
#include "platform/window/Cursor.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace plat {

// Owns both handles; DestroyCursor frees each one that is non-null and then the struct.
struct Cursor {
    SDL_Surface* surface = nullptr;
    SDL_Cursor* cursor = nullptr;
};

namespace {
// The cursor last given to SetCursor, possibly null; DestroyCursor compares against it.
Cursor* g_current = nullptr;

// A 16 x 24 arrow: '#' outline, '.' fill. The pressed shape is the same arrow
// with a warm fill, drawn one pixel lower and to the right, as a pushed button.
const char* const kArrow[] = {
    "#               ",
    "##              ",
    "#.#             ",
    "#..#            ",
    "#...#           ",
    "#....#          ",
    "#.....#         ",
    "#......#        ",
    "#.......#       ",
    "#........#      ",
    "#.........#     ",
    "#..........#    ",
    "#......#####    ",
    "#...#..#        ",
    "#..# #..#       ",
    "#.#  #..#       ",
    "##    #..#      ",
    "#     #..#      ",
    "       #..#     ",
    "       ####     ",
    "                ",
    "                ",
    "                ",
    "                ",
};

Cursor* MakeArrow(bool pressed)
{
    const int w = 16, h = 24;
    std::vector<uint32_t> px(w * h, 0);
    const uint32_t outline = 0xFF101010;
    const uint32_t fill = pressed ? 0xFFFFC040 : 0xFFF8F8F8;
    // The pressed shape shifts every pixel by (1, 1) and the hot spot below moves with it, so the
    // tip stays at the click point. Anything shifted past column 15 or row 23 is dropped by the
    // check below.
    int off = pressed ? 1 : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char c = kArrow[y][x];
            int tx = x + off, ty = y + off;
            if (tx >= w || ty >= h) continue;
            if (c == '#') px[ty * w + tx] = outline;
            else if (c == '.') px[ty * w + tx] = fill;
        }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, &px[y * w], w * 4);
    SDL_Cursor* c = SDL_CreateColorCursor(s, off, off);
    Cursor* cur = new Cursor;
    cur->surface = s;
    cur->cursor = c; // may be null with the dummy driver; the shape is then only kept
    return cur;
}
} // namespace

Cursor* LoadCursorResource(int32_t id)
{
    if (id != CURSOR_NORMAL && id != CURSOR_PRESSED) return nullptr;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    return MakeArrow(id == CURSOR_PRESSED);
}

void SetCursor(Cursor* cursor)
{
    g_current = cursor;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (!cursor) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (cursor->cursor) SDL_SetCursor(cursor->cursor);
    SDL_ShowCursor(SDL_ENABLE);
}

void DestroyCursor(Cursor* cursor)
{
    if (!cursor) return;
    if (g_current == cursor) {
        g_current = nullptr;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetCursor(SDL_GetDefaultCursor());
    }
    if (cursor->cursor) SDL_FreeCursor(cursor->cursor);
    if (cursor->surface) SDL_FreeSurface(cursor->surface);
    delete cursor;
}

} // namespace plat
