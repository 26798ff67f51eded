#pragma once
// What the song and album choosers share around their lists: the selection
// bar (a sprite of the interface pack over the rows, one frame a row), the
// input mode they switch to, and the rectangles of their rows handed to the
// screen under them for its hover frame.
#include <cstdint>

class Animation;
class DXSprite;
class PopupWindow;
class SongChooserOwner;

class ChooserBar {
public:
    // The sprite loaded from the interface pack and its animation listed on
    // display layer 0 at (x, y), blend mode 3, showing no row.
    void Load(const char* name, int32_t x, int32_t y);
    // Frame n marks row n; 0 marks none.
    void Show(int32_t frame);
    // The animation and the sprite removed.
    void Remove();
    Animation* GetAnimation() const { return animation; }

private:
    DXSprite* sprite = nullptr;
    Animation* animation = nullptr;
};

// The DirectInput mode of the open chooser (0 when it closes).
void SetChooserInputMode(int32_t mode);
// When the popup's owner draws the choosers' hover frame (the waiting room),
// hands it the rectangles of the rows firstRow .. firstRow + rows - 1 (at
// most 15) and returns it; null for any other owner.
SongChooserOwner* HandRowsToOwner(PopupWindow* popup, uint32_t firstRow, int32_t rows);
