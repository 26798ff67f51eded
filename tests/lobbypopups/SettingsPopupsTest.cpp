// The settings popups (7, 8, 20): binding the lane keys and the save
// refusals, test mode; the volume steps with their hold repeat, the master
// rule, the note-background floor and the saved volumes put back however
// the popup closes; the game options' read-back of odd values, the 3D
// rules, a refused registry write and the tabs between the three.
#include "LobbyPopupFixture.h"

#include "Display/Animation.h"
#include "Input/Input.h"
#include "Interface/Popups/PopupGameOptions.h"
#include "Interface/Popups/PopupKeySettings.h"
#include "Interface/Popups/PopupSoundSettings.h"
#include "Sound/SoundManager.h"
#include "Utility/StringTable.h"
#include "platform/audio/AudioDevice.h"
#include "platform/system/Profile.h"
#include "platform/system/Registry.h"

#include <memory>
#include <string>

using namespace lobbytest;

namespace {

// kF1 stands for a key that no lane accepts. Saved into the key map, it reads back in the popup as
// code 0, as the test at 101 shows.
constexpr uint8_t kQ = 0x10, kF1 = 0x3B;

// Each test runs on the lobby popup fixture with a real SoundManager, so the sound popup reads and
// writes live volumes.
class SettingsPopupsTest : public LobbyPopupTest {
protected:
    void SetUp() override
    {
        LobbyPopupTest::SetUp();
        // The audio device is put into its test sink before the SoundManager is created. A failed
        // Init stops the test.
        plat::AudioDevice::SetTestSink(true);
        sound = std::make_unique<SoundManager>();
        ASSERT_TRUE(sound->Init(MANAGER_ID_SOUNDMANAGER));
    }
    void TearDown() override
    {
        // The base fixture is torn down while the SoundManager still exists. The registry write
        // failure is then switched off, so a test that refused writes cannot leak that into the
        // next one.
        LobbyPopupTest::TearDown();
        sound.reset();
        plat::SetRegistryWriteFailure(false);
    }
    // A raw key change in the popup's key queue (1 press, 2 release).
    void Scan(uint8_t code, int32_t type = 1) { Key(code, type); }
    // Reads a key of the NOTE section of the option file. It falls back to "-", so an unwritten
    // key differs from any digit a save writes.
    std::string Option(const char* key) { return plat::GetProfileString(plat::OptionFilePath(), "NOTE", key, "-"); }
    bool Shown(uint32_t code)
    {
        // A control reads as shown only if the current popup has it, it has an animation, and that
        // animation is visible. A missing control reads as hidden.
        Control* c = states->GetPopup()->GetControl(code);
        return c && c->GetAnimation() && c->GetAnimation()->IsVisible();
    }
    RECT HitRect(uint32_t code)
    {
        RECT r;
        // The input router's rectangle for a control. If there is none, the test fails with the
        // control code in the message.
        EXPECT_TRUE(input->GetRect(&r, code)) << code;
        return r;
    }
    // Holds a step control: the press, then frames of 100 ms with the
    // cursor on it.
    void Hold(uint32_t code, int frames)
    {
        const RECT r = HitRect(code);
        // The cursor stays at the control's centre, because a repeat frame with the cursor off the
        // control ends the hold (the test at 192). With frames 0 only the press's own step
        // happens.
        input->SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        states->GetPopup()->OnControlPress(code);
        for (int i = 0; i < frames; ++i) Frame(100);
    }

    std::unique_ptr<SoundManager> sound;
};

} // namespace

TEST_F(SettingsPopupsTest, KeysBindInLaneOrderAndWrapToTheFirstLane)
{
    // The key popup opens on lane 1. Each accepted press binds the key to the current lane and
    // moves to the next lane.
    auto* p = dynamic_cast<PopupKeySettings*>(Open(7));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetLane(), 1);
    const uint8_t keys[] = {0x1E, 0x1F, 0x20, 0x39, 0x24, 0x25, 0x2A};
    for (int i = 0; i < 7; ++i) {
        Scan(kF1); // not a key a lane may take
        EXPECT_EQ(p->GetLane(), i + 1);
        // A press binds, and the release that follows does not move the lane. After lane 7 (i = 6)
        // the lane wraps back to 1.
        Scan(keys[i]);
        Scan(keys[i], 2);
        EXPECT_EQ(p->GetCode(i), keys[i]);
        EXPECT_EQ(p->GetLane(), i == 6 ? 1 : i + 2);
    }
    // A click on a lane's key cap chooses that lane.
    p->OnControlRelease(PopupKeySettings::kFirstCap + 4);
    EXPECT_EQ(p->GetLane(), 5);
    Forget();
    Click(PopupKeySettings::kSave);
    EXPECT_EQ(Message(), LookupString(84));
    const uint8_t* map = input->GetKeyMap();
    ASSERT_NE(map, nullptr);
    // After the save, the first seven bytes of the input key map are the seven bound keys in lane
    // order.
    EXPECT_EQ(std::vector<uint8_t>(map, map + 7), std::vector<uint8_t>(std::begin(keys), std::end(keys)));
    // A fresh key map read from the option file holds them too.
    input->GetInput()->LoadKeyMap();
    EXPECT_EQ(input->GetKeyMap()[3], 0x39);
}

TEST_F(SettingsPopupsTest, SaveRefusesAnUnsetOrARepeatedKey)
{
    const uint8_t withUnset[7] = {0x10, 0x11, 0x12, kF1, 0x14, 0x15, 0x16};
    // kF1 is stored in lane 4 (index 3) directly through the input, so the popup opens with that
    // lane unset.
    ASSERT_TRUE(input->SaveKeyMap(withUnset));
    auto* p = dynamic_cast<PopupKeySettings*>(Open(7));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetCode(3), 0);
    Forget();
    Click(PopupKeySettings::kSave);
    EXPECT_EQ(Message(), LookupString(85));

    // Lanes 3 and 5 on one key.
    for (uint8_t k : {0x10, 0x11, 0x12, 0x13, 0x12, 0x15, 0x16}) Scan(k);
    Forget();
    Click(PopupKeySettings::kSave);
    EXPECT_EQ(Message(), LookupString(86));
    // The refused save leaves the stored key map as it was, with kF1 still at index 3.
    EXPECT_EQ(input->GetKeyMap()[3], kF1); // nothing saved

    Forget();
    // The defaults button writes a full key map and refreshes the popup, so lane 4 is set in both
    // places.
    Click(PopupKeySettings::kDefaults);
    EXPECT_EQ(Message(), LookupString(83));
    EXPECT_NE(input->GetKeyMap()[3], kF1);
    EXPECT_NE(p->GetCode(3), 0);
}

TEST_F(SettingsPopupsTest, TestModeLightsTheHeldLanes)
{
    auto* p = dynamic_cast<PopupKeySettings*>(Open(7));
    ASSERT_NE(p, nullptr);
    Click(PopupKeySettings::kTestToggle);
    // Test mode hides the lane cursor. It is shown again when test mode is switched off.
    ASSERT_TRUE(p->InTestMode());
    EXPECT_FALSE(Shown(PopupKeySettings::kCursor));
    const uint8_t lane2 = p->GetCode(1), lane6 = p->GetCode(5);
    // In test mode a press of a bound key marks that lane held instead of binding it. A release
    // clears only its own lane.
    Scan(lane2);
    Scan(lane6);
    EXPECT_TRUE(p->IsHeld(1));
    EXPECT_TRUE(p->IsHeld(5));
    EXPECT_EQ(p->GetCode(0), input->GetKeyMap()[0]); // no binding in test mode
    Expect("popup7_test");
    Scan(lane2, 2);
    EXPECT_FALSE(p->IsHeld(1));
    EXPECT_TRUE(p->IsHeld(5));
    // Lane clicks choose nothing in test mode.
    p->OnControlRelease(PopupKeySettings::kFirstCap + 3);
    EXPECT_EQ(p->GetLane(), 1);
    Click(PopupKeySettings::kTestToggle);
    EXPECT_FALSE(p->InTestMode());
    EXPECT_TRUE(Shown(PopupKeySettings::kCursor));
}

// Clicked through the input router, the step and save buttons rest again
// once the pointer has gone (the pointer leaves from the last one clicked).
TEST_F(SettingsPopupsTest, ClickedButtonsRestWhenThePointerGoes)
{
    ASSERT_NE(Open(8), nullptr);
    // Two clicks at the first position and one at the second. The picture frames of kMasterDown
    // and kSave show that each button returns to frame 0 once the pointer has left both.
    PointerTo(184, 241);
    PointerClick();
    PointerClick();
    PointerTo(479, 432);
    EXPECT_EQ(PictureFrame(PopupSoundSettings::kMasterDown), 0);
    PointerClick();
    EXPECT_EQ(PictureFrame(PopupSoundSettings::kSave), 1);
    PointerTo(799, 599);
    EXPECT_EQ(PictureFrame(PopupSoundSettings::kSave), 0);
    EXPECT_EQ(PictureFrame(PopupSoundSettings::kMasterDown), 0);
}

TEST_F(SettingsPopupsTest, HoldingMasterUpStepsEvery100msUntil255)
{
    // The popup's master is read from the note key volume, here 200.
    sound->SetNoteKeyVolume(200, false);
    sound->SetNoteBGVolume(150, false);
    auto* p = dynamic_cast<PopupSoundSettings*>(Open(8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetMaster(), 200);
    // The press itself steps by 4: 200 becomes 204.
    Hold(PopupSoundSettings::kMasterUp, 0);
    EXPECT_EQ(p->GetMaster(), 204);
    Frame(50);
    EXPECT_EQ(p->GetMaster(), 204); // not yet 100 ms
    // A step needs 100 ms of frame time: 50 ms does nothing, and the second 50 ms gives 208.
    Frame(50);
    EXPECT_EQ(p->GetMaster(), 208);
    // From 208, twelve more steps would give 256. The value stops at 255 and the hold ends there.
    for (int i = 0; i < 20; ++i) Frame(100);
    EXPECT_EQ(p->GetMaster(), 255);
    EXPECT_FALSE(p->IsHolding());
    EXPECT_EQ(sound->LoadNoteKeyVolume(), 255);
    // The master rule sets the note background to master × 204 / 255 + 51. At 255 that is 204 + 51
    // = 255, whatever the 150 set before.
    EXPECT_EQ(sound->LoadNoteBGVolume(), 255 * 204 / 255 + 51);
    // After the master the note steps go on from what it set.
    Hold(PopupSoundSettings::kNoteBgDown, 0);
    EXPECT_EQ(p->GetNoteBg(), 251);
    Expect("popup8_sound");
}

TEST_F(SettingsPopupsTest, NoteBackgroundNeverGoesBelow51AndARepeatOffTheControlStops)
{
    // The note background steps down by 4 from 60: 56 on the press, then 52. The next step would
    // give 48, so it stops at the floor of 51 and the hold ends.
    sound->SetNoteBGVolume(60, false);
    auto* p = dynamic_cast<PopupSoundSettings*>(Open(8));
    ASSERT_NE(p, nullptr);
    Hold(PopupSoundSettings::kNoteBgDown, 10);
    EXPECT_EQ(p->GetNoteBg(), 51);
    EXPECT_EQ(sound->LoadNoteBGVolume(), 51);
    EXPECT_FALSE(p->IsHolding());

    sound->SetBGVolume(100, false);
    // The press and one 100 ms frame take the background from 100 to 108.
    Hold(PopupSoundSettings::kBgUp, 1);
    EXPECT_EQ(p->GetBg(), 108);
    // Once the cursor has left the control, the next repeat frame takes no step and ends the hold.
    input->SetCursorPos(0, 0);
    Frame(100);
    EXPECT_EQ(p->GetBg(), 108);
    EXPECT_FALSE(p->IsHolding());
}

TEST_F(SettingsPopupsTest, UnsavedVolumesAreUndoneOnCloseAndOnReplacement)
{
    // The popup is left in three ways: by 0 its close button, 1 its tab to the key popup, 2
    // another popup opened over it. Each time, the unsaved volumes must be restored.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        sound->SetBGVolume(100, false);
        sound->SetNoteKeyVolume(120, false);
        sound->SetNoteBGVolume(140, false);
        ASSERT_NE(Open(8), nullptr);
        Hold(PopupSoundSettings::kMasterDown, 3);
        Hold(PopupSoundSettings::kBgUp, 2);
        ASSERT_NE(sound->LoadNoteKeyVolume(), 120);
        if (how == 0) Click(PopupSoundSettings::kClose);
        else if (how == 1) Click(PopupSoundSettings::kTabKeys);
        else states->OpenPopup(POPUP_GAME_OPTIONS, 0, nullptr, 0);
        Frame();
        // The popup number is kept in the high 16 bits of the popup id.
        EXPECT_NE(states->GetPopupId() >> 16, 8u);
        EXPECT_EQ(sound->LoadBGVolume(), 100);
        EXPECT_EQ(sound->LoadNoteKeyVolume(), 120);
        EXPECT_EQ(sound->LoadNoteBGVolume(), 140);
        // Closing fully after each round makes the next Open start fresh.
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Frame();
    }
    // Saved values stay.
    auto* p = dynamic_cast<PopupSoundSettings*>(Open(8));
    ASSERT_NE(p, nullptr);
    // One press of the note key up step: 120 becomes 124. The value is saved, and it stays after
    // the close.
    Hold(PopupSoundSettings::kNoteKeyUp, 0);
    Forget();
    Click(PopupSoundSettings::kSave);
    EXPECT_EQ(Message(), LookupString(88));
    Click(PopupSoundSettings::kClose);
    Frame();
    EXPECT_EQ(sound->LoadNoteKeyVolume(), 124);
}

TEST_F(SettingsPopupsTest, OddNoteValuesReadAsDefaultsAndSaveAsDigits)
{
    const std::string option = plat::OptionFilePath();
    // NoteType 5 and NoteTail 9 are outside the ranges the popup accepts. They read back as 0 and
    // 2, and a save writes those digits.
    ASSERT_TRUE(plat::WriteProfileString(option, "NOTE", "NoteType", "5"));
    ASSERT_TRUE(plat::WriteProfileString(option, "NOTE", "NoteTail", "9"));
    auto* p = dynamic_cast<PopupGameOptions*>(Open(20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNoteType(), 0);
    EXPECT_EQ(p->GetNoteTail(), 2);
    EXPECT_TRUE(Shown(PopupGameOptions::kNoteType0));
    EXPECT_FALSE(Shown(PopupGameOptions::kNoteType1));
    EXPECT_TRUE(Shown(PopupGameOptions::kNoteTail3 + 1));
    Expect("popup20_options");
    Forget();
    Click(PopupGameOptions::kSave);
    EXPECT_EQ(Message(), "设置完成.");
    EXPECT_EQ(Option("NoteType"), "0");
    EXPECT_EQ(Option("NoteTail"), "2");
}

TEST_F(SettingsPopupsTest, ARefusedRegistryWriteEndsTheSave)
{
    auto* p = dynamic_cast<PopupGameOptions*>(Open(20));
    ASSERT_NE(p, nullptr);
    Click(PopupGameOptions::kNoteType1);
    Click(PopupGameOptions::kNoteTail0);
    EXPECT_EQ(p->GetNoteType(), 1);
    EXPECT_EQ(p->GetNoteTail(), 0);
    // With registry writes refused, the save shows no message and leaves NoteType unwritten in the
    // option file. Once writes are allowed again, a second save writes both choices.
    plat::SetRegistryWriteFailure(true);
    Forget();
    Click(PopupGameOptions::kSave);
    EXPECT_EQ(Message(), "-");
    EXPECT_EQ(Option("NoteType"), "-");
    plat::SetRegistryWriteFailure(false);
    Click(PopupGameOptions::kSave);
    EXPECT_EQ(Option("NoteType"), "1");
    EXPECT_EQ(Option("NoteTail"), "0");
}

TEST_F(SettingsPopupsTest, WithoutThreeDTheEffectControlsDoNothing)
{
    // 3D mode 0 in the registry: the popup shows the no-3D note control and the effect-off
    // control.
    ASSERT_TRUE(plat::RegSetDword(system->GetRegistryKey(), "3D_Mode", 0));
    auto* p = dynamic_cast<PopupGameOptions*>(Open(20));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Shown(PopupGameOptions::kNoteNo3D));
    EXPECT_TRUE(Shown(PopupGameOptions::kEffectOff));
    const int32_t level = p->GetEffectLevel();
    // None of the three effect clicks changes the 3D mode or the effect level, and the high effect
    // control never shows.
    for (uint32_t code : {PopupGameOptions::kEffectHigh, PopupGameOptions::kEffectLow, PopupGameOptions::kEffectOff}) {
        Click(code);
        EXPECT_EQ(p->Get3DMode(), 0);
        EXPECT_EQ(p->GetEffectLevel(), level);
    }
    EXPECT_FALSE(Shown(PopupGameOptions::kEffectHigh));
}

TEST_F(SettingsPopupsTest, ATabReportsOneAndOpensTheOtherPopup)
{
    const struct {
        int32_t from;
        uint32_t tab;
        int32_t to;
    } cases[] = {{20, PopupGameOptions::kTabKeys, 7},   {20, PopupGameOptions::kTabSound, 8},
                 {7, PopupKeySettings::kTabSound, 8},   {7, PopupKeySettings::kTabOptions, 20},
                 {8, PopupSoundSettings::kTabKeys, 7}, {8, PopupSoundSettings::kTabOptions, 20}};
    for (const auto& c : cases) {
        // The trace value shows both popups, for example 708 for a move from popup 7 to popup 8.
        SCOPED_TRACE(c.from * 100 + c.to);
        screen->results.clear();
        ASSERT_NE(Open(c.from), nullptr);
        Click(c.tab);
        Frame();
        ASSERT_EQ(screen->results.size(), 1u);
        // Each tab ends its popup with exactly one screen result {from, 0, 1, 0}.
        EXPECT_EQ(screen->results[0], (uitest::PlainScreen::Result{c.from, 0, 1, 0}));
        // The opened popup's id is its number in the high half with 10 in the low half. For
        // example, 8 gives 0x8000A.
        EXPECT_EQ(states->GetPopupId(), static_cast<uint32_t>(c.to) << 16 | 10);
        states->OpenPopup(POPUP_CLOSE, 0, nullptr, 0);
        Frame();
    }
}
