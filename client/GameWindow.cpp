#include "GameWindow.h"

GameWindow::GameWindow() = default;

GameWindow::~GameWindow()
{
    Destroy();
    delete hwnd;
    hwnd = nullptr;
}

bool GameWindow::Create(plat::WNDPROC windowProcedure, void* instance, int32_t showCommand, int32_t w, int32_t h)
{
    hInstance = instance;
    width = w;
    height = h;
    plat::WindowDesc desc;
    desc.title = "MORVEN";
    desc.width = w;
    desc.height = h;
    desc.topMost = true;
    desc.visible = showCommand != 0;
    desc.proc = windowProcedure;
    desc.icon = plat::ICON_PROGRAM;
    hwnd = plat::Window::Create(desc);
    return hwnd != nullptr;
}

void GameWindow::LoadCursors()
{
    if (!normalCursor) normalCursor = plat::LoadCursorResource(plat::CURSOR_NORMAL);
    if (!pressedCursor) pressedCursor = plat::LoadCursorResource(plat::CURSOR_PRESSED);
    currentCursor = normalCursor;
}

void GameWindow::SetCursorKind(int32_t kind)
{
    if (hardwareCursor) {
        currentCursor = kind == 1 ? normalCursor : kind == 2 ? pressedCursor : nullptr;
        plat::SetCursor(currentCursor);
        return;
    }
    plat::SetCursor(nullptr);
    int32_t x = 0, y = 0;
    plat::GetCursorPos(&x, &y);
    MoveSoftwareCursor(x, y);
    // INTERIM: the software cursor control (and its animation frames) comes
    // with the controls; until then there is nothing to show.
}

void GameWindow::MoveSoftwareCursor(int32_t x, int32_t y)
{
    if (hardwareCursor) return;
    if (!softwareCursor) CreateSoftwareCursor();
    // INTERIM: moving the cursor's animation needs the controls.
}

void GameWindow::CreateSoftwareCursor()
{
    // INTERIM: the cursor is a control ("Window_Cursor.kvs", code 0xff500001)
    // that the state manager creates from the interface pack; without the
    // state manager and the controls there is none.
}

void GameWindow::SetHardwareCursor(int32_t flag)
{
    hardwareCursor = flag;
    // INTERIM: with the software cursor's control, flag 1 shows its frame 0.
}

void GameWindow::Destroy()
{
    if (currentCursor == normalCursor || currentCursor == pressedCursor) currentCursor = nullptr;
    plat::DestroyCursor(normalCursor);
    plat::DestroyCursor(pressedCursor);
    normalCursor = pressedCursor = nullptr;
    // INTERIM: the software cursor control is released and deleted here once
    // the controls exist.
    softwareCursor = nullptr;
}
