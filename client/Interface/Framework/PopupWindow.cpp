/*
 * BuildFromLayout notes the counts of loaded images, animations and textures, and the input mode.
 * It then mutes the screen's components, saves and resets the router's hit table and selects layer
 * 1. Finally it creates a control for each layout record and lends the frame (control 1) the
 * others as children. Close undoes this: router reset, controls freed, display lists trimmed to
 * the saved counts, then layer 0, hit table, component flags and input mode restored. The built
 * flag lets that work run once per build.
 */
#include "Interface/Framework/PopupWindow.h"

#include "Controls/Button.h"
#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/Display.h"
#include "Display/DisplayManager.h"
#include "Display/SurfaceRegistry.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "System.h"
#include "Utility/TimerBase.h"

#include <cstring>

PopupWindow::PopupWindow() = default;

// After a Close the controls list is empty and hitRects null; without one, the controls and the
// hit table are freed here.
PopupWindow::~PopupWindow()
{
    FreeControls();
    childLayout.Destroy();
    delete[] hitRects;
    hitRects = nullptr;
}

Control* PopupWindow::CreateControl(const ControlRecord* record, Control* parent)
{
    ControlFactory factory;
    factory.window = ControlWindow::Popup;
    factory.layout = layout;
    factory.owner = this;
    factory.budget = &controlBudget;
    return factory.Build(record, parent);
}

void PopupWindow::BuildFromLayout(int32_t type)
{
    id = static_cast<uint32_t>(type);
    layout = type != 0 && g_StateManager ? g_StateManager->GetPopupLayout(type) : nullptr;
    // An empty layout (a type the script left out) has nothing to load.
    if (layout && layout->recordCount == 0 && layout->bndName[0] == '\0') layout = nullptr;
    // The interface pack is opened only when there is a layout to read, and closed at the end only
    // in that case.
    const bool packOpened = layout && g_StateManager;
    if (packOpened) g_StateManager->OpenPack(PACK_INTERFACE);
    // These counts are what Close trims back to, so they must be taken before any control loads a
    // picture.
    savedImageCount = g_SurfaceRegistry ? g_SurfaceRegistry->GetCount(0) : 0;
    savedAnimationCount = g_DisplayManager ? g_DisplayManager->GetAnimationCount(0) : 0;
    savedTextureCount = g_DisplayManager ? g_DisplayManager->GetTextureCount() : 0;
    if (g_InputManager) {
        savedInputMode = g_InputManager->GetInput() ? g_InputManager->GetInput()->GetMode() : 0;
        // The screen's controls stop taking input; from here on the
        // components that enable input join the popup layer.
        g_InputManager->DisableAll();
        // The screen's hit table is kept as a pointer, not copied; Reset then makes the router
        // forget it, and Close hands the same pointer back.
        savedHitRects = g_InputManager->GetHitRects(&savedHitRectCount);
        g_InputManager->Reset();
        g_InputManager->SelectLayer(1);
    }
    built = true;
    controlBudget = kMaxLayoutControls;

    if (layout) {
        // A layout that names no rectangle file (a type the script left
        // out) has nothing to read and nothing to report.
        if (g_InputManager && layout->bndName[0] != '\0')
            g_InputManager->LoadHitRects(PACK_INTERFACE, layout->bndName, &hitRects, &hitRectCount, &hitRectCapacity);
        // controls has one slot per record, so position n matches record n - 1; a record of
        // KIND_NONE leaves its slot null.
        controls.assign(layout->recordCount, nullptr);
        for (uint32_t i = 0; i < layout->recordCount; ++i) {
            const ControlRecord& record = layout->records[i];
            const uint32_t kind = ControlCode::Kind(record.code);
            if (kind == KIND_NONE) continue;
            // Non-sprite controls hang under controls[0], the frame; for the frame itself (i = 0)
            // that slot is still null, so it gets no parent.
            Control* parent = (kind & 0xf0) == KIND_SPRITE ? nullptr : controls[0];
            controls[i] = CreateControl(&record, parent);
        }
        // A layout without records has no frame: the popup stays empty.
        if (layout->recordCount > 1) {
            // The child layout copies records 2 onward: a layout of 5 records gives a child layout
            // of 4 starting at records[1], lined up with controls.data() + 1.
            childLayout.recordCount = layout->recordCount - 1;
            childLayout.records = new ControlRecord[childLayout.recordCount];
            std::memcpy(childLayout.records, layout->records + 1, sizeof(ControlRecord) * childLayout.recordCount);
        }
        Control* frame = GetControlAt(1);
        // A frame that owns children of its own keeps them; the popup then
        // draws its other controls itself.
        if (frame && !frame->OwnsChildren() && childLayout.recordCount > 0)
            frame->SetChildren(controls.data() + 1, &childLayout);
        if (frame && g_DisplayManager) g_DisplayManager->CopyAnimationToBlendBuffer(frame->GetAnimation(), nullptr);
    }
    if (packOpened) g_StateManager->ClosePack(PACK_INTERFACE);
}

void PopupWindow::FreeControls()
{
    // The frame drops its borrowed child pointers before the controls they point to are deleted.
    Control* frame = GetControlAt(1);
    if (frame && !frame->OwnsChildren()) frame->SetChildren(nullptr, nullptr);
    for (Control*& c : controls) {
        if (!c) continue;
        c->Release();
        delete c;
        c = nullptr;
    }
    controls.clear();
}

int PopupWindow::Close()
{
    // A second Close, or a Release after Close, returns at once; only BuildFromLayout sets built
    // again.
    if (!built) return 0;
    built = false;
    if (g_InputManager) g_InputManager->Reset();
    FreeControls();
    childLayout.Destroy();
    delete[] hitRects;
    hitRects = nullptr;
    hitRectCount = hitRectCapacity = 0;
    // Whatever the popup loaded or listed on layer 0 goes, and with it the
    // textured quads its pictures made: they would draw freed pictures.
    if (g_DisplayManager) g_DisplayManager->TrimTextures(savedTextureCount);
    if (g_SurfaceRegistry) g_SurfaceRegistry->TrimLayer(savedImageCount, 0);
    if (g_DisplayManager) g_DisplayManager->TrimAnimations(savedAnimationCount, 0);
    if (g_InputManager) {
        // The layer, hit table, component flags and input mode come back in the reverse of the
        // order BuildFromLayout took them.
        g_InputManager->SelectLayer(0);
        g_InputManager->SetHitRects(savedHitRects, savedHitRectCount);
        g_InputManager->RestoreAll();
        if (g_InputManager->GetInput()) g_InputManager->GetInput()->SetMode(savedInputMode);
    }
    savedImageCount = savedAnimationCount = savedTextureCount = savedInputMode = 0;
    savedHitRects = nullptr;
    savedHitRectCount = 0;
    layout = nullptr;
    return 0;
}

int PopupWindow::Render()
{
    if (!g_System || !g_System->IsActive()) return 0;
    DXSurface* back = g_Display ? g_Display->GetBackBuffer() : nullptr;
    Control* frame = GetControlAt(1);
    if (frame) frame->Render(back);
    // Without a frame that draws them, the other controls draw themselves.
    if (!frame || frame->GetChildCount() == 0 || frame->OwnsChildren())
        for (size_t i = 1; i < controls.size(); ++i)
            if (controls[i]) controls[i]->Render(back);
    return 0;
}

int PopupWindow::OnControlEvent(int32_t eventType, uint32_t controlId, int32_t value, int32_t extra)
{
    switch (eventType) {
    case 1: return OnControlPress(controlId);
    case 2: return OnControlRelease(controlId);
    case 3: return OnControlDoubleClick(controlId);
    case 4: return OnControlHold(controlId);
    case 5: return OnControlHoldEnd(controlId);
    case 13: return OnScrollForward(controlId, value, extra);
    case 14: return OnScrollBack(controlId, value, extra);
    default: return 0;
    }
}

void PopupWindow::SetTimeout(int32_t ms)
{
    timeout = ms;
    timeoutStart = TickTimeOrZero();
}

bool PopupWindow::TimedOut()
{
    if (timeout == 0 || !g_TickTimer) return false;
    // HasElapsed gets a copy of the start stamp, so timeoutStart stays as SetTimeout left it
    // whatever the call does with the copy.
    uint32_t stamp = timeoutStart;
    return g_TickTimer->HasElapsed(&stamp, static_cast<uint32_t>(timeout), 0);
}

Control* PopupWindow::GetControl(uint32_t controlId)
{
    for (Control* c : controls)
        if (c && c->GetCode() == controlId) return c;
    return nullptr;
}

void PopupWindow::ReleaseButtonsExcept(uint32_t selectedId, uint32_t firstId, int32_t count)
{
    // Example: selectedId 12, firstId 10, count 4 looks at codes 10 to 13 and releases any of 10,
    // 11 and 13 that are pressed; a count of 0 or less does nothing.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t code = firstId + static_cast<uint32_t>(i);
        if (code == selectedId) continue;
        auto* b = GetControl<Button>(code);
        if (b && b->IsPressed()) b->SetPressed(0);
    }
}

void PopupWindow::PressButton(uint32_t controlId)
{
    if (auto* b = GetControl<Button>(controlId)) b->SetPressed(1);
}

void PopupWindow::SetControlVisible(uint32_t controlId, int32_t flag)
{
    Control* c = GetControl(controlId);
    if (c && c->GetAnimation()) c->GetAnimation()->SetVisible(flag);
}

void PopupWindow::ReportResult(int32_t result, int32_t value)
{
    if (owner) owner->OnChildNotify(MSG_POPUP_RESULT, id, result, value);
}

void PopupWindow::MoveControl(uint32_t controlId, int32_t dx, int32_t dy)
{
    Control* c = GetControl(controlId);
    if (!c) return;
    const RECT r = c->Rect();
    // Example: dx 5, dy -3 moves (10, 20, 50, 40) to (15, 17, 55, 37); the hit rectangle moves the
    // same way only when the router has one for that code.
    c->SetRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
    if (Animation* a = c->GetAnimation()) a->MoveBy(dx, dy);
    RECT hit;
    if (g_InputManager && g_InputManager->GetRect(&hit, controlId))
        g_InputManager->SetRect(hit.left + dx, hit.top + dy, hit.right + dx, hit.bottom + dy, controlId);
}
