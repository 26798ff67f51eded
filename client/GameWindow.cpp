/*
 * Creates the game window and runs its cursor in one of two modes. With hardwareCursor set (1, the
 * default), the system cursor takes the loaded normal or pressed shape. Otherwise the system
 * cursor is hidden, and a control made from the interface pack is moved and given frames in its
 * place. The software cursor is made on first use, and the shapes and the control are both freed
 * in Destroy.
 */
#include "GameWindow.h"

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"

#include <cstring>

GameWindow::GameWindow() = default;

GameWindow::~GameWindow()
{
    // The cursors are freed before the window is deleted.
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
    // A showCommand of 0 creates the window hidden.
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
    // The normal shape becomes current even when it was loaded already.
    currentCursor = normalCursor;
}

void GameWindow::SetCursorKind(int32_t kind)
{
    if (hardwareCursor) {
        // Any kind other than 1 or 2 selects no shape, which hides the system cursor.
        currentCursor = kind == 1 ? normalCursor : kind == 2 ? pressedCursor : nullptr;
        plat::SetCursor(currentCursor);
        return;
    }
    plat::SetCursor(nullptr);
    int32_t x = 0, y = 0;
    plat::GetCursorPos(&x, &y);
    // Places the software cursor at the mouse, creating it if needed, before its frame changes.
    MoveSoftwareCursor(x, y);
    if (Animation* a = softwareCursor ? softwareCursor->GetAnimation() : nullptr) a->SetFrame(kind);
}

void GameWindow::MoveSoftwareCursor(int32_t x, int32_t y)
{
    // Does nothing while the system cursor is in use.
    if (hardwareCursor) return;
    if (!softwareCursor) CreateSoftwareCursor();
    if (Animation* a = softwareCursor ? softwareCursor->GetAnimation() : nullptr) a->SetPosition(x, y);
}

void GameWindow::CreateSoftwareCursor()
{
    // Made only once; without a state manager nothing is made, and a later call tries again.
    if (softwareCursor || !g_StateManager) return;
    ControlRecord record{};
    record.code = kSoftwareCursorCode;
    std::strncpy(record.text, "Window_Cursor.kvs", sizeof record.text - 1);
    // The cursor lives across screens: its picture goes into the registry's
    // lasting layer (1), which a screen change does not clear.
    const int32_t lastingLayer = 1;
    std::memcpy(record.text + sizeof record.text - 4, &lastingLayer, 4);
    // A pack that would not open is not closed: closing it unopened is a fatal report.
    const bool opened = g_StateManager->OpenPack(PACK_INTERFACE) != 0;
    softwareCursor = g_StateManager->CreateControl(&record, this);
    if (opened) g_StateManager->ClosePack(PACK_INTERFACE);
    Animation* a = softwareCursor ? softwareCursor->GetAnimation() : nullptr;
    if (!a) return;
    a->SetMode(1);
    POINT cursor{};
    if (g_InputManager) g_InputManager->GetCursorPos(&cursor, nullptr, nullptr);
    // The control's picture is attached again at the input layer's cursor position, so it starts
    // under the mouse.
    if (a->GetKind() == Animation::KIND_SURFACE)
        a->AttachSurface(a->GetSurface(), cursor.x, cursor.y, 1, 1, nullptr);
    else if (a->GetKind() == Animation::KIND_SPRITE)
        a->AttachSprite(a->GetSprite(), cursor.x, cursor.y, 1, 1, nullptr);
}

void GameWindow::SetHardwareCursor(int32_t flag)
{
    hardwareCursor = flag;
    // Switching to the system cursor blanks the software cursor to frame 0 but keeps it.
    if (flag == 1)
        if (Animation* a = softwareCursor ? softwareCursor->GetAnimation() : nullptr) a->SetFrame(0);
}

void GameWindow::Destroy()
{
    // The current cursor is cleared first, so it never refers to a destroyed shape.
    if (currentCursor == normalCursor || currentCursor == pressedCursor) currentCursor = nullptr;
    plat::DestroyCursor(normalCursor);
    plat::DestroyCursor(pressedCursor);
    normalCursor = pressedCursor = nullptr;
    if (softwareCursor) {
        softwareCursor->Release();
        delete softwareCursor;
    }
    softwareCursor = nullptr;
}
