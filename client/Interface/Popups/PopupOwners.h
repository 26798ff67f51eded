#pragma once
// What a popup may ask of the screen that owns it (PopupWindow::GetOwner),
// each a small interface that the screen with the thing implements; a popup
// over any other screen finds none and goes without. So no popup names a
// screen.
#include <cstdint>

#include "platform/system/Rect.h"

// A screen whose chat line gives way while a popup that types or reads raw
// keys is open (the lobby).
class ChatLineOwner {
public:
    virtual void CreateChatEditBox() = 0;
    virtual void DestroyChatEditBox() = 0;

protected:
    ~ChatLineOwner() = default;
};

// A screen under the song and album choosers (the waiting room).
class SongChooserOwner {
public:
    // Whether the room's song-share skill is in use (the choosers refuse
    // random songs then).
    virtual bool IsSongShareActive() const = 0;
    // The chooser hands over the rectangles of its rows (at most 15), for
    // the hover frame the screen draws over them.
    virtual void SetPopupRowRects(const RECT* rects, int32_t count) = 0;

protected:
    ~SongChooserOwner() = default;
};
