/*
 * Keeps four working volumes beside three saved ones (master has no saved copy). OpenContents
 * swaps in music 0 and seeds the working values and the knob anchor. A press steps one volume at
 * once through StepBar, pushes it to the SoundManager and redraws its bar, and Update repeats the
 * step while the control stays held. Save and Defaults rewrite the saved copies. Close applies the
 * saved copies once and changes the music again.
 */
#include "Interface/Popups/PopupSoundSettings.h"

#include <algorithm>

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Display/ImageBase.h"
#include "Input/InputManager.h"
#include "Interface/Popups/PopupParts.h"
#include "Sound/SoundManager.h"
#include "Utility/StringTable.h"
#include "Utility/TimerBase.h"
#include "platform/system/Trace.h"

namespace {

// Top of every volume range; the floor is 0, except kNoteBgFloor for the note background.
constexpr int32_t kMax = 255;
constexpr uint32_t kLoop = 1;

SoundManager* Sound() { return g_SoundManager; }

// Width of the animation's current image, 0 when there is no animation, no image, or inverted
// bounds.
int32_t FrameWidth(Animation* a)
{
    plat::Rect b{0, 0, 0, 0};
    if (const ImageBase* image = a ? a->GetImage() : nullptr) image->GetBounds(&b);
    return b.right > b.left ? b.right - b.left : 0;
}

int32_t FrameHeight(Animation* a)
{
    plat::Rect b{0, 0, 0, 0};
    if (const ImageBase* image = a ? a->GetImage() : nullptr) image->GetBounds(&b);
    return b.bottom > b.top ? b.bottom - b.top : 0;
}

} // namespace

// The saved note-key volume is read here, not in OpenContents, and master starts from it there.
PopupSoundSettings::PopupSoundSettings() : PopupSettings(POPUP_SOUND_SETTINGS)
{
    if (Sound()) savedNoteKey = Sound()->LoadNoteKeyVolume();
    noteKey = savedNoteKey;
}

void PopupSoundSettings::OpenContents()
{
    if (SoundManager* s = Sound()) {
        s->StopMusic(1);
        savedNoteBg = s->LoadNoteBGVolume();
        savedBg = s->LoadBGVolume();
        s->PlayMusic(0, kLoop);
    }
    noteBg = savedNoteBg;
    bg = savedBg;
    master = savedNoteKey;
    musicPlaying = 1;
    // DrawBar positions every knob relative to this first knob's position, taken as it stands at
    // open.
    Control* knob = GetControl(kFirstKnob);
    if (knob && knob->GetAnimation()) {
        anchorX = knob->GetAnimation()->GetX();
        anchorY = knob->GetAnimation()->GetY();
    }
    DrawBars();
}

void PopupSoundSettings::DrawBar(int32_t n)
{
    // n picks the volume: 0 bg, 1 master, 2 note background, 3 note key.
    const int32_t value = n == 0 ? bg : n == 1 ? master : n == 2 ? noteBg : noteKey;
    const int32_t floor = n == 2 ? kNoteBgFloor : 0;
    const int32_t span = kMax - floor;
    Control* bar = GetControl(kFirstBar + static_cast<uint32_t>(n));
    Animation* barPicture = bar ? bar->GetAnimation() : nullptr;
    const int32_t w = FrameWidth(barPicture);
    // The bar is clipped to the share above the floor: with width 200, noteBg 153, floor 51 and
    // span 204, shown = 200 * 102 / 204 = 100.
    const int32_t shown = span > 0 ? w * (value - floor) / span : 0;
    if (barPicture) {
        if (barPicture->GetFrame() == 0) barPicture->SetFrame(1);
        barPicture->SetSourceRect(0, 0, shown, FrameHeight(barPicture));
    }

    Control* knob = GetControl(kFirstKnob + static_cast<uint32_t>(n));
    Animation* knobPicture = knob ? knob->GetAnimation() : nullptr;
    if (!knobPicture) return;
    // The anchor is the knob's place at a full bar. At kMax it sits d left of the anchor with
    // frame n+1; 5 or more above the floor, 2 pixels right of that. From 1 to 4 above, it sits at
    // the anchor with frame n+5. At the floor, only frame 0 is set and the position is unchanged.
    const int32_t d = w - shown;
    const int32_t above = value - floor; // 0 at the minimum
    if (value >= kMax) {
        knobPicture->SetPosition(anchorX - d, anchorY);
        knobPicture->SetFrame(n + 1);
    } else if (above >= 5) {
        knobPicture->SetPosition(anchorX - d + 2, anchorY);
        knobPicture->SetFrame(n + 1);
    } else if (above >= 1) {
        knobPicture->SetPosition(anchorX, anchorY);
        knobPicture->SetFrame(n + 5);
    } else {
        knobPicture->SetFrame(0);
    }
}

void PopupSoundSettings::DrawBars()
{
    for (int32_t n = 0; n < 4; ++n) DrawBar(n);
}

// Clearing musicPlaying lets RestartMusicIfStopped start the music again after the next interface
// step, Save or Defaults.
void PopupSoundSettings::StopMusic()
{
    if (Sound()) Sound()->StopMusic(1);
    musicPlaying = 0;
}

void PopupSoundSettings::RestartMusicIfStopped()
{
    if (musicPlaying) return;
    if (Sound()) Sound()->PlayMusic(0, kLoop);
    musicPlaying = 1;
}

bool PopupSoundSettings::Step(uint32_t code)
{
    const bool stepped = StepBar(code);
    // Each step taken, for the end-to-end tests.
    if (stepped) plat::Trace("volume step 0x%x", code);
    return stepped;
}

bool PopupSoundSettings::StepBar(uint32_t code)
{
    SoundManager* s = Sound();
    // Controls come in down/up pairs from kBgDown: kMasterUp is offset 3, which is odd, so up, and
    // 3 / 2 = 1 selects master. Callers pass only codes accepted by IsStepControl, so the unsigned
    // offset does not wrap.
    const bool up = (code - kBgDown) % 2 == 1;
    const int32_t delta = up ? kStep : -kStep;
    // Refuses a step from a value already at its bound, which ends a hold. Otherwise it clamps, so
    // noteBg 53 stepping down gives 51, and the next down returns false.
    auto next = [&](int32_t from, int32_t floor, int32_t* out) {
        if ((up && from >= kMax) || (!up && from <= floor)) return false;
        *out = std::clamp(from + delta, floor, kMax);
        return true;
    };
    switch ((code - kBgDown) / 2) {
    case 0: { // interface (BG)
        // The starting value is the SoundManager's stored volume when there is one, not the
        // working copy.
        if (!next(s ? s->LoadBGVolume() : bg, 0, &bg)) return false;
        if (s) {
            s->StopPreviewLoop();
            s->SetBGVolume(bg, true);
        }
        RestartMusicIfStopped();
        DrawBar(0);
        return true;
    }
    case 1: { // master
        if (!next(master, 0, &master)) return false;
        // Master drives both note volumes. The note background maps 0..255 onto 51..255: master
        // 128 gives 128 * 204 / 255 = 102, plus 51 = 153.
        noteBg = master * 204 / 255 + kNoteBgFloor;
        noteKey = master;
        // Note steps stop the music and play a preview. The interface step instead stops the
        // preview and restarts the music.
        StopMusic();
        if (s) {
            s->SetNoteBGVolume(noteBg, false);
            s->SetNoteKeyVolume(noteKey, false);
            s->PreviewKeyVolume(master);
            s->PlayPreviewLoop(master + kNoteBgFloor);
        }
        // All three bars that master changed are redrawn.
        DrawBar(1);
        DrawBar(2);
        DrawBar(3);
        return true;
    }
    case 2: { // note background
        if (!next(s ? s->LoadNoteBGVolume() : noteBg, kNoteBgFloor, &noteBg)) return false;
        StopMusic();
        if (s) {
            s->SetNoteBGVolume(noteBg, false);
            s->PlayPreviewLoop(noteBg);
        }
        DrawBar(2);
        return true;
    }
    default: { // note key
        if (!next(s ? s->LoadNoteKeyVolume() : noteKey, 0, &noteKey)) return false;
        StopMusic();
        if (s) {
            s->StopPreviewLoop();
            s->SetNoteKeyVolume(noteKey, false);
            s->PreviewKeyVolume(noteKey);
        }
        DrawBar(3);
        return true;
    }
    }
}

int PopupSoundSettings::OnControlPress(uint32_t controlId)
{
    if (!IsStepControl(controlId)) return 0;
    // The stamp is taken before the first step, so the repeat in Update begins kRepeatMs after the
    // press. A first step at the bound clears holding straight away.
    holdStamp = TickTimeOrZero();
    heldCode = controlId;
    holding = 1;
    if (!Step(controlId)) holding = 0;
    return 0;
}

int PopupSoundSettings::Update()
{
    if (!holding || !g_TickTimer) return 0;
    const uint32_t now = TickTimeOrZero();
    // The unsigned difference stays right across a tick-counter wrap. With stamp 1000, now 1099
    // does nothing, while 1100 steps and moves the stamp to 1100.
    if (now - holdStamp < static_cast<uint32_t>(kRepeatMs)) return 0;
    holdStamp = now;
    RECT r;
    POINT cursor{0, 0};
    int32_t x = 0, y = 0;
    if (g_InputManager) g_InputManager->GetCursorPos(&cursor, &x, &y);
    // Half-open test, so the cursor must still be within the held control's hit rectangle; leaving
    // it ends the hold.
    const bool inside = g_InputManager && g_InputManager->GetRect(&r, heldCode) && cursor.x >= r.left &&
                        cursor.x < r.right && cursor.y >= r.top && cursor.y < r.bottom;
    if (!inside || !Step(heldCode)) holding = 0;
    return 0;
}

void PopupSoundSettings::ApplySaved()
{
    if (SoundManager* s = Sound()) {
        s->SetBGVolume(savedBg, true);
        s->SetNoteBGVolume(savedNoteBg, false);
        s->SetNoteKeyVolume(savedNoteKey, false);
    }
}

int PopupSoundSettings::OnControlRelease(uint32_t controlId)
{
    if (IsStepControl(controlId)) {
        // The step already happened on press; release only ends the repeat.
        holding = 0;
        return 0;
    }
    SoundManager* s = Sound();
    switch (controlId) {
    case kDefaults:
        // Defaults set the saved copies as well and apply them at once, so they persist without
        // Save.
        bg = savedBg = kMax;
        noteBg = savedNoteBg = kMax;
        noteKey = savedNoteKey = kMax;
        master = kMax;
        ApplySaved();
        if (s) s->StopPreviewLoop();
        RestartMusicIfStopped();
        DrawBars();
        ShowPopupMessage(LookupString(87));
        break;
    case kSave:
        // Close applies these saved copies, so saved values survive the popup.
        savedBg = bg;
        savedNoteBg = noteBg;
        savedNoteKey = noteKey;
        ApplySaved();
        if (s) s->StopPreviewLoop();
        RestartMusicIfStopped();
        ShowPopupMessage(LookupString(88));
        break;
    case kClose: CloseByControl(); break;
    case kTabKeys: SwitchTo(POPUP_KEY_SETTINGS); break;
    case kTabOptions: SwitchTo(POPUP_GAME_OPTIONS); break;
    default: break;
    }
    return 0;
}

int PopupSoundSettings::OnKeyDown(int32_t virtualKey)
{
    // 27 is the Escape virtual key; it acts as the close control.
    if (virtualKey == 27) OnControlRelease(kClose);
    return 0;
}

int PopupSoundSettings::Close()
{
    // However the popup goes (its close, a tab, another popup in its
    // place), what was not saved is undone and the lobby's music returns.
    if (!restored) {
        restored = true;
        ApplySaved();
        if (SoundManager* s = Sound()) {
            s->StopPreviewLoop();
            s->StopMusic(1);
            s->PlayMusic(2, kLoop);
        }
    }
    DisableInput();
    RestoreInputMode();
    return PopupWindow::Close();
}
