#pragma once
// The game window: one top-most pop-up window of 800 x 600 pixels, and its
// mouse cursor, which is either the system cursor with the two shapes of the
// program (normal and pressed) or a software cursor drawn as an animation on
// the top display layer.
#include "Utility/ControlListener.h"

#include "platform/window/Cursor.h"
#include "platform/window/Window.h"

#include <cstdint>

class Control;

class GameWindow : public ControlListener {
public:
    // The software cursor's control: the cursor window, an ImageControl.
    static constexpr uint32_t kSoftwareCursorCode = 0xff500001;

    GameWindow();
    ~GameWindow() override;

    int OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra) override { return 0; }

    // Creates the window (class and title "MORVEN", top-most pop-up at (0, 0)
    // of the given size), shows it and gives it the focus. False when the
    // window cannot be created.
    bool Create(plat::WNDPROC windowProcedure, void* instance, int32_t showCommand, int32_t width, int32_t height);
    // Loads the normal (7020) and pressed (7021) cursor shapes; the normal
    // one becomes current.
    void LoadCursors();
    // System cursor: 1 normal, 2 pressed, anything else hides it. Software
    // cursor: the system cursor is hidden and the software cursor shows frame
    // `kind` at the cursor position (nothing for 0).
    void SetCursorKind(int32_t kind);
    void MoveSoftwareCursor(int32_t x, int32_t y);
    void CreateSoftwareCursor();
    void SetHardwareCursor(int32_t flag);
    // Destroys the two cursor shapes and the software cursor.
    void Destroy();

    plat::HWND GetHwnd() const { return hwnd; }
    void* GetInstance() const { return hInstance; }
    int32_t GetHardwareCursor() const { return hardwareCursor; }

    plat::HWND hwnd = nullptr;
    void* hInstance = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    plat::Cursor* currentCursor = nullptr;
    plat::Cursor* normalCursor = nullptr;
    plat::Cursor* pressedCursor = nullptr;
    Control* softwareCursor = nullptr;
    int32_t hardwareCursor = 1;
};
