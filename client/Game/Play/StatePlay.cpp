/*
 * Builds and runs the shared play field of the play screens. LoadResources turns layout records
 * into controls, choosing picture names by the room's skin, and registers the screen in
 * g_FieldScreen so that the field animation's draw hook calls UpdateField every frame.
 * BuildAvatars places each present slot's avatar and info boxes and adds the chat window that
 * SetUpChatBox later looks up, so SetUpChatBox must run after it. StartGame switches the local
 * player to play state 5 and starts the chart, and from then on UpdateField draws the notes, lane
 * effects, life gauge, HUD and slot bars. ProcessKeyEvents splits queued keys into lane keys for
 * the chart player and one other key per call for chat, volume, note options and screenshots;
 * Leave and the destructor unregister the screen and free the play parts.
 */
#include "Game/Play/StatePlay.h"

#include "Controls/Control.h"
#include "Controls/EditBox.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Animation.h"
#include "Display/DisplayManager.h"
#include "Display/PictureSurface.h"
#include "Display/SurfaceRegistry.h"
#include "Game/ChartHeader.h"
#include "Game/ChartPlayer.h"
#include "Game/NumberSprites.h"
#include "Input/Input.h"
#include "Input/InputManager.h"
#include "Interface/Framework/State.h"
#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Network/NetClient.h"
#include "Network/Packet.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Network/WhisperNames.h"
#include "Sound/SoundManager.h"
#include "System.h"
#include "Utility/FileStream.h"
#include "Utility/InputEvent.h"
#include "Utility/TimerBase.h"
#include "platform/system/Clock.h"
#include "platform/system/Paths.h"
#include "platform/system/Trace.h"
#include "platform/window/TestDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

// The screen whose field the field animation draws: its hook takes no
// argument.
StatePlay* g_FieldScreen = nullptr;

// Draw callback of m_pFieldAnim, which takes no argument, so the screen comes from g_FieldScreen;
// after Leave has cleared that pointer the hook draws nothing and still returns 0.
int32_t FieldHook()
{
    if (g_FieldScreen) g_FieldScreen->UpdateField();
    return 0;
}

// The chat lines and box, drawn over the chat window.
int32_t ChatHook()
{
    if (g_FieldScreen) g_FieldScreen->DrawChat();
    return 0;
}

// Indexed by team - 1 through TeamColour. The values are in COLORREF byte order, because
// BuildAvatars passes TeamColour's result through LabelColour before it reaches a label.
constexpr uint32_t kTeamColours[8] = {0x1500FF, 0x17BFFF, 0x00FFF6, 0x51CF9F, 0xE1EB68, 0xFF0000, 0xD3539E, 0x184CB1};
constexpr uint32_t kWhite = 0xFFFFFF;

// COLORREF (0x00BBGGRR) to the labels' 0x00RRGGBB.
uint32_t LabelColour(uint32_t colorref)
{
    // Swaps the low and high bytes and keeps the middle one: for example 0x00332211 becomes
    // 0x00112233.
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// Lane centres of the two rows of lane pictures.
constexpr int32_t kLaneCentre[7] = {18, 44, 68, 98, 128, 154, 179};
// Couple lanes 0 to 3 lie on the left field and lanes 4 to 6 on the right; 629 is 27 plus
// kRightFieldX, so the right lanes repeat the left lanes' spacing about 602 pixels further right.
constexpr int32_t kLaneCentreCouple[7] = {27, 71, 114, 166, 629, 672, 715};

// The play layout's record numbers.
constexpr uint32_t kRecordFirstControl = 72;
// Record r fills m_Ctl[r - 72], so records 72 to 101 map to slots 0 to 29 when kControls allows.
constexpr uint32_t kRecordLastControl = 101;
constexpr uint32_t kRecordTutorial = 18;
// Records 149 to 155 hold the second row of lane pictures, one record per lane.
constexpr uint32_t kRecordLaneRow2 = 149;

// The control numbers of the layout's records 72-101 (see the demo
// folder's playing.txt for what each record is).
constexpr int32_t kCtlLevel = 10;
// FieldControls(0) starts here, so index 0 of a field's set is COOL, indices 4 and 5 are combo and
// Kez, and 6 onward are the lane keys; m_RightField uses the same order.
constexpr int32_t kCtlJudgeFirst = 11; // COOL, GOOD, BAD, MISS
constexpr int32_t kCtlCombo = 15;
constexpr int32_t kCtlKez = 16;
constexpr int32_t kCtlLaneFirst = 17; // seven lane-key pictures
// The hit effect that DrawLaneEffects moves to a lane and plays on COOL or GOOD.
constexpr int32_t kCtlHitEffect = 0;
// Couple play's right field: its controls stand this far right of the
// left field's, and its lanes are 4 to 6.
constexpr int32_t kRightFieldX = 602;
// A 0-based lane index; DrawLaneEffects shows judgements of lanes 4 to 6 on the right field in
// couple play.
constexpr int kRightFieldFirstLane = 4;

constexpr uint32_t kChatWindow = 0x1b500097;
// Used both for the edit box's height (the line height plus 4) and for the spacing of the chat
// lines drawn above it.
constexpr int32_t kChatLineHeight = 13;
// Where the chat window lies when its picture does not say.
constexpr RECT kChatWindowPlace{205, 440, 505, 530};

// BuildRecord and BuildAvatars skip records whose code has kind 0, so such records make no
// control.
bool HasKind(uint32_t code) { return ControlCode::Kind(code) != 0; }

// Assumes lo is not greater than hi; DrawSlots calls it with 0 and 46.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// Teams 1 to 8 take their entry in the table; team 0 or any other value gets white.
uint32_t StatePlay::TeamColour(int32_t team)
{
    return team >= 1 && team <= 8 ? kTeamColours[team - 1] : kWhite;
}

StatePlay::StatePlay() = default;

// The hook pointer is cleared only while it still names this screen, so a screen that registered
// later keeps its hook.
StatePlay::~StatePlay()
{
    if (g_FieldScreen == this) g_FieldScreen = nullptr;
    ReleasePlayParts();
}

static_assert(StatePlay::kKeyQueueNodes == InputManager::kRingNodes, "a frame's keys are the ring's");

// Takes the layout that the state manager holds for this screen id, then enables input with a key
// queue as large as the input ring and subscribes to the input manager. The int32 parameter is
// ignored, and the function returns 1.
int StatePlay::Enter(uint32_t stateId, int32_t)
{
    id = stateId;
    layout = g_StateManager ? g_StateManager->GetScreenLayout(static_cast<int32_t>(stateId)) : nullptr;
    EnableInput(1, 1, kKeyQueueNodes);
    if (g_InputManager) g_InputManager->Subscribe(this);
    return 1;
}

// Returns 0 without sending anything when there is no game client.
uint8_t StatePlay::SendPacket(Packet& packet, uint8_t waitReply, uint16_t throttle)
{
    return g_GameClient ? g_GameClient->SendPacket(packet, waitReply, throttle) : 0;
}

uint32_t StatePlay::Now() const { return TickTimeOrClock(); }

uint32_t StatePlay::CurrentPopup() const { return g_StateManager ? g_StateManager->GetPopupId() : 0; }

// The lane is 0-based; the function returns 0 when there is no chart player.
int StatePlay::PushLaneKey(int lane, int pressed, uint32_t stampMs)
{
    return m_pChartPlayer ? m_pChartPlayer->PushLaneKey(lane, pressed, stampMs) : 0;
}

int32_t StatePlay::TakeScreenshot() { return g_DisplayManager ? g_DisplayManager->TakeScreenshot() : 0; }

// Example: background 3 with variant 0 gives skin 3 and variant 1, while background 0x80000005
// gives skin 5 and a random variant of 1 or 2. The unsigned cast sends values with the high bit
// set to the second branch.
void StatePlay::ComputeSkin(int32_t background, int32_t variant, int32_t* skin, int32_t* skinVariant)
{
    // A random stage (0x80000000 | stage) is a large value, not a negative
    // one: its low bits are the stage.
    if (static_cast<uint32_t>(background) < 0x10000) {
        *skin = background;
        *skinVariant = variant + 1;
    } else {
        *skin = background & 0xFFFF;
        *skinVariant = 1 + std::rand() % 2;
    }
}

// Only names beginning with '_' are rewritten; others pass through and null gives "". With 3D
// effects off, "_Foo.kvs" at skin 4 becomes "Foo4.kvs" and "_Foo.kvi" becomes "Foo.kvs". With 3D
// effects on, "_Note_Click.kva" at skin 4, variant 2 becomes "Note_Click4_2.kvt". The result is
// cut at 299 characters.
std::string StatePlay::SkinEntryName(const char* name, int32_t skin, int32_t variant, bool effects3d)
{
    if (!name || name[0] != '_') return name ? name : "";
    std::string base = name + 1;
    std::string ext;
    if (size_t dot = base.rfind('.'); dot != std::string::npos) {
        ext = base.substr(dot + 1);
        base.resize(dot);
    }
    char out[300];
    if (effects3d) {
        if (base == "Note_Click")
            std::snprintf(out, sizeof out, "%s%d_%d.kvt", base.c_str(), skin, variant);
        else
            std::snprintf(out, sizeof out, "%s%d.%s", base.c_str(), skin, ext.c_str());
    } else if (base == "Note_Click" || base == "Playing_Effect_Kez") {
        std::snprintf(out, sizeof out, "%s.%s", base.c_str(), "kva");
    } else if (ext != "kvs") {
        std::snprintf(out, sizeof out, "%s.kvs", base.c_str());
    } else {
        std::snprintf(out, sizeof out, "%s%d.%s", base.c_str(), skin, ext.c_str());
    }
    return out;
}

// The record carries only the code and the picture name, which is cut to the record's text size. A
// control that fails to create returns null and is not added to controls.
Control* StatePlay::MakeControl(uint32_t code, const char* picture)
{
    ControlRecord record{};
    record.code = code;
    CopyTextBounded(record.text, sizeof record.text, picture);
    Control* c = CreateControl(&record, nullptr);
    if (c) controls.push_back(c);
    return c;
}

// Returns null when there is no layout, when the index lies past the record count, or when the
// record has kind 0.
Control* StatePlay::BuildRecord(uint32_t recordIndex, int32_t skin, int32_t variant)
{
    if (!layout || recordIndex >= layout->recordCount) return nullptr;
    const ControlRecord& source = layout->records[recordIndex];
    if (!HasKind(source.code)) return nullptr;
    const bool effects3d = g_DisplayManager && g_DisplayManager->Is3DEffectsOn();
    std::string name = SkinEntryName(source.text, skin, variant, effects3d);
    return MakeControl(source.code, name.c_str());
}

// The mode number also offsets the first play record: the loop in step 4 starts at record 72 +
// mode. The chart player must exist before this call for its overlays and playfield pictures to
// load, because those steps are skipped without it. The function always returns 1.
int StatePlay::LoadResources(int32_t mode)
{
    m_LoadMode = mode;
    const bool couple = mode == kModeCouple;
    // 1. Input for lanes, mouse and keyboard; the playing pack open and its
    // hit rectangles read; the skin of the room's background.
    if (g_InputManager) {
        g_InputManager->Reset();
        if (Input* in = g_InputManager->GetInput()) in->SetMode(INPUT_LANES | INPUT_MOUSE | INPUT_KEYBOARD);
    }
    EnableInput(1, 1, kKeyQueueNodes);
    if (g_StateManager) g_StateManager->OpenPack(PACK_PLAYING);
    // Fills this screen's own hit table, which BuildAvatars restores after it has read the avatar
    // tables.
    if (layout && layout->bndName[0] && g_InputManager)
        g_InputManager->LoadHitRects(PACK_PLAYING, layout->bndName, &hitRects, &hitRectCount, &hitRectCapacity);

    const CurrentRoom& room = g_SessionData.currentRoom;
    // The skin is computed once here, and every BuildRecord below uses it, so all pictures of one
    // load share one random variant.
    ComputeSkin(room.background, room.variant, &m_Skin, &m_SkinVariant);

    // 2. The controls of the mode's own records (tutorial, couple).
    if (mode == kModeTutorial) {
        m_Ctl[0] = BuildRecord(kRecordTutorial, m_Skin, m_SkinVariant);
    } else if (couple) {
        // Records 156 to 158 go to slots 0 to 2 and record 159 to slot 4, while slots 3 and 10 are
        // made directly; the loop in step 4 can replace only slots at or above mode, and only
        // where a record builds.
        for (int i = 0; i < 3; ++i) m_Ctl[i] = BuildRecord(156 + i, m_Skin, m_SkinVariant);
        m_Ctl[4] = BuildRecord(159, m_Skin, m_SkinVariant);
        m_Ctl[3] = MakeControl(0x1b500112, "CoupleKey_Effect.kvs");
        m_Ctl[10] = MakeControl(0x1b500111, "CoupleMain_Level.kvs");
    }
    // 3. Skin 19's animated backdrop.
    if (m_Skin == 19) {
        if (Control* bg = MakeControl(0x1b500104, "Playing_BG19Ani.kvs"))
            if (Animation* a = bg->GetAnimation()) a->Play(0, 500, 0, 0);
    }
    // 4. The play controls from the mode's first record on, and in couple
    // play the right field's copies.
    for (uint32_t r = kRecordFirstControl + static_cast<uint32_t>(mode); r <= kRecordLastControl; ++r) {
        // Record 82 would fill slot 10, kCtlLevel, which couple play has already filled with
        // CoupleMain_Level.
        if (couple && r == 82) continue;
        const int32_t slot = static_cast<int32_t>(r - kRecordFirstControl);
        // Stops before writing past m_Ctl when the record range is larger than kControls.
        if (slot >= kControls) break;
        if (Control* c = BuildRecord(r, m_Skin, m_SkinVariant)) m_Ctl[slot] = c;
    }
    if (couple) {
        // Record 83, the COOL record, is the first of the right field's kRightFieldControls
        // copies, which follow the order of FieldControls.
        const uint32_t first = kRecordFirstControl + static_cast<uint32_t>(kCtlJudgeFirst);
        for (int k = 0; k < kRightFieldControls; ++k)
            m_RightField[k] = BuildRecord(first + static_cast<uint32_t>(k), m_Skin, m_SkinVariant);
        // The copies of the lane keys have no place: the right field's lanes
        // keep the pictures of the one row of seven, so the copies stay hidden.
        for (int k = kCtlLaneFirst - kCtlJudgeFirst; k < kRightFieldControls; ++k)
            if (Control* c = m_RightField[k]; c && c->GetAnimation()) c->GetAnimation()->SetVisible(0);
    }

    // 5. Play modes of the first controls, the skill windows, and the level
    // frame of the room's speed and difficulty.
    for (int i = 0; i < 2; ++i)
        if (m_Ctl[i] && m_Ctl[i]->GetAnimation()) m_Ctl[i]->GetAnimation()->SetMode(2);
    m_SkillWindow[0] = MakeControl(0x1b500021, "Playing_SkillWindow.kvs");
    for (int i = 0; i < 3; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Playing_SkillWindow%d.kvs", i + 1);
        m_SkillWindow[i + 1] = MakeControl(0x1b500022 + static_cast<uint32_t>(i), name);
    }
    if (m_Ctl[7] && m_Ctl[7]->GetAnimation()) m_Ctl[7]->GetAnimation()->Play(0, 60, 0, 0);
    for (int i : {6, 8, 9})
        if (m_Ctl[i] && m_Ctl[i]->GetAnimation()) m_Ctl[i]->GetAnimation()->SetMode(2);
    // Example: speed 3 at difficulty 2 shows frame 3 + 20 + 1 = 24.
    if (m_Ctl[kCtlLevel] && m_Ctl[kCtlLevel]->GetAnimation())
        m_Ctl[kCtlLevel]->GetAnimation()->SetFrame(room.speed + 10 * room.difficulty + 1);

    // 6. The chart player's overlays, the judgement, combo and Kez
    // pictures, then the two rows of lane pictures.
    if (m_pChartPlayer) m_pChartPlayer->AddOverlays();
    const bool effects3d = g_DisplayManager && g_DisplayManager->Is3DEffectsOn();
    // x is 0 for the left field and kRightFieldX for the right one, so the right field's
    // judgements stand at 700,350.
    for (int field = 0; field < (couple ? 2 : 1); ++field) {
        const int32_t x = field == 0 ? 0 : kRightFieldX;
        Control** set = FieldControls(field);
        for (int g = 0; g < 4; ++g)
            if (Animation* a = set[g] ? set[g]->GetAnimation() : nullptr) a->SetPosition(x + 98, 350);
        if (Animation* a = set[kCtlCombo - kCtlJudgeFirst] ? set[kCtlCombo - kCtlJudgeFirst]->GetAnimation() : nullptr)
            a->SetPosition(x + 100, 190);
        if (Animation* a = set[kCtlKez - kCtlJudgeFirst] ? set[kCtlKez - kCtlJudgeFirst]->GetAnimation() : nullptr)
            a->SetPosition(x + (effects3d ? 94 : 70), effects3d ? 130 : 90);
    }
    // Both rows stand with their left edges at the lane centres.
    const int32_t* centres = couple ? kLaneCentreCouple : kLaneCentre;
    for (int lane = 0; lane < 7; ++lane) {
        if (Control* c = m_Ctl[kCtlLaneFirst + lane])
            if (Animation* a = c->GetAnimation()) a->SetPosition(centres[lane], 475);
        m_LaneRow2[lane] = BuildRecord(kRecordLaneRow2 + static_cast<uint32_t>(lane), m_Skin, m_SkinVariant);
        if (m_LaneRow2[lane] && m_LaneRow2[lane]->GetAnimation())
            m_LaneRow2[lane]->GetAnimation()->SetPosition(centres[lane], 517);
    }

    // 7. The field animation, drawn by its hook.
    if (!m_pFieldAnim) {
        m_pFieldAnim = new Animation;
        m_pFieldAnim->SetDrawCallback(&FieldHook);
        m_pFieldAnim->SetVisible(0);
        if (g_DisplayManager) g_DisplayManager->AddAnimation(m_pFieldAnim, 0);
    }
    // Set on every load, so the screen that loaded last is the one the hooks draw.
    g_FieldScreen = this;

    // 8. The pictures of resource BINARY 153, the note options and the icon.
    if (m_pChartPlayer) m_pChartPlayer->LoadPlayfieldPictures(&m_FieldPanel, &m_NoteOptionIcon, &m_MeasureLines, &m_Beat);

    // 9. Item icons: own items of use lists 1 to 3, at most three.
    int shown = 0;
    for (const RoomItemEntry& item : room.items) {
        if (shown >= 3) break;
        if (!item.ownFlag || item.useList < 1 || item.useList > 3) continue;
        // The low 28 bits of the item word are the item id.
        const int32_t itemId = static_cast<int32_t>(item.itemWord & 0x0FFFFFFF);
        const int32_t x = couple ? 224 + 37 * (item.useList - 1) : 589 + 37 * (item.useList - 1);
        Control* icon = MakeControl(ControlCode::Make(0x1b, KIND_ICON, 0, 0x0f0 + static_cast<uint32_t>(shown)), "");
        if (icon) {
            icon->SetRect(x, couple ? 516 : 511, x + 32, (couple ? 516 : 511) + 32);
            // An icon whose pictures fail to load, or whose control is not an IconControl, keeps
            // no image but still counts toward the three.
            if (g_ItemMgr.AcquirePictures(itemId))
                if (auto* ic = dynamic_cast<IconControl*>(icon)) ic->SetImage(g_ItemMgr.GetPicture(itemId, 0));
        }
        m_ItemIcons[shown++] = icon;
    }
    m_Built = true;
    return 1;
}

// The header is copied out with memcpy, and either case of the signature is accepted. The offset
// and size are summed in 64 bits so that the sum cannot wrap: offset 100 with size 50 in a
// 140-byte file ends at 150 and is refused. On false the output pointers are left unchanged.
bool StatePlay::ReadCoverBytes(const uint8_t* file, size_t size, const uint8_t** cover, size_t* coverSize)
{
    if (!file || size < sizeof(ChartHeader)) return false;
    ChartHeader h;
    std::memcpy(&h, file, sizeof h);
    if (std::strncmp(h.signature, "kvn", 3) != 0 && std::strncmp(h.signature, "KVN", 3) != 0) return false;
    if (h.coverSize <= 0 || h.coverOffset < 0) return false;
    const uint64_t end = static_cast<uint64_t>(h.coverOffset) + static_cast<uint64_t>(h.coverSize);
    if (end > size) return false;
    *cover = file + h.coverOffset;
    *coverSize = static_cast<size_t>(h.coverSize);
    return true;
}

int StatePlay::LoadCover(const char* sampleFile)
{
    if (!sampleFile) return 0;
    const size_t len = std::strlen(sampleFile);
    if (len < 3 || len > 200 || std::strpbrk(sampleFile, "/\\:") || std::strstr(sampleFile, "..")) return 0;
    if (IsAlbum()) return LoadPackCover(sampleFile);
    char path[256];
    std::snprintf(path, sizeof path, "MUSIC\\%.*skvn", static_cast<int>(len - 3), sampleFile);
    uint8_t* data = nullptr;
    const uint32_t size = ReadWholeFile(plat::GamePath(path).c_str(), &data);
    const uint8_t* cover = nullptr;
    size_t coverSize = 0;
    int loaded = 0;
    if (data && ReadCoverBytes(data, size, &cover, &coverSize)) {
        auto* surface = new PictureSurface;
        // The old cover is released only after the new picture has loaded, so a failed load keeps
        // the cover already shown.
        if (surface->LoadPicture(cover, coverSize)) {
            ReleaseCover();
            m_pCoverSurface = surface;
            loaded = 1;
        } else {
            delete surface;
        }
    }
    // Freed whether or not a cover was found in the file.
    delete[] data;
    return loaded;
}

// Prefers the song's own cover over the pack cover and adds it on display layer 1. Without a cover
// it shows the loading picture, which StartGame finds by its control code and hides.
void StatePlay::ShowCover(int coverLoaded)
{
    DXSurface* cover = m_pCoverSurface ? m_pCoverSurface : m_pPackCover;
    if (coverLoaded && cover) {
        if (!m_pCoverAnim) m_pCoverAnim = new Animation;
        m_pCoverAnim->SetSurface(cover, 0, 0, 0, 1, nullptr);
        m_pCoverAnim->SetFrame(1);
        if (g_DisplayManager) g_DisplayManager->AddAnimation(m_pCoverAnim, 1);
        return;
    }
    // The loading picture of the play pack.
    if (g_StateManager) g_StateManager->OpenPack(PACK_PLAYING);
    if (Control* c = MakeControl(0x1b500090, "MusicLoading.kvs")) {
        if (Animation* a = c->GetAnimation()) {
            // Kept by the screen as the loading picture; StartGame hides it.
            a->SetFrame(1);
            m_pCoverAnim = nullptr;
        }
    }
}

// Returns 0 when there is no input manager or layout or when Map_Avatar.bnd fails to load;
// otherwise returns 1. A negative firstRect is treated as 0.
int StatePlay::BuildAvatars(int32_t firstRect)
{
    if (!g_InputManager || !layout) return 0;
    RECT* rects = nullptr;
    uint32_t count = 0, capacity = 0;
    if (!g_InputManager->LoadHitRects(PACK_PLAYING, "Map_Avatar.bnd", &rects, &count, &capacity)) {
        // The failure message is the router's; the hit table stays as it was.
        return 0;
    }
    // The caller frees the array that LoadHitRects filled, so each table is copied into a vector
    // and the array is deleted.
    std::vector<RECT> avatarRects(rects, rects + count);
    delete[] rects;
    rects = nullptr;
    count = capacity = 0;
    std::vector<RECT> infoRects;
    if (g_InputManager->LoadHitRects(PACK_PLAYING, "Avatar_Info.bnd", &rects, &count, &capacity))
        infoRects.assign(rects, rects + count);
    delete[] rects;
    // Back to the play layout's own table for the controls built below.
    if (layout->bndName[0]) g_InputManager->SetHitRects(hitRects, hitRectCount);

    const CurrentRoom& room = g_SessionData.currentRoom;
    uint32_t next = static_cast<uint32_t>(std::max(0, firstRect));
    const int32_t localSlot = g_LocalPlayer.slotIndex;
    for (int32_t i = 0; i < kSlots; ++i) {
        const bool present = room.slotStates[i] == 1;
        // In albums an empty slot still uses up a place, so every slot keeps its own place: slots
        // 0 and 2 take places 0 and 2. Outside albums, slot 2 after an empty slot 1 takes place 1.
        if (!present && !IsAlbum()) continue;
        if (next >= avatarRects.size()) break;
        const RECT place = avatarRects[next++];
        if (!present) continue;
        m_AvatarRect[i] = place;
        m_AvatarPlaced[i] = true;
        // The local slot reads g_LocalPlayer, whose fields are the ones kept current for this
        // player.
        const PlayerRecord& record = i == localSlot ? g_LocalPlayer : g_RoomSlots[i];
        // The avatar view of the play layout, bound to the slot's record.
        ControlRecord avatarRecord{};
        avatarRecord.code = ControlCode::Make(0x1b, KIND_AVATAR, 0, 1 + static_cast<uint32_t>(i));
        AvatarView::SetRecordPlayer(&avatarRecord, &record);
        auto* view = new AvatarView;
        view->SetOwner(this);
        view->SetRect(place.left, place.top, place.right, place.bottom);
        view->Create(avatarRecord.code, &avatarRecord);
        view->BindSlot(&avatarRecord);
        // The view's origin lies 90 pixels to the left of and 60 above its place.
        view->originX = place.left - 90;
        view->originY = place.top - 60;
        controls.push_back(view);
        m_Avatar[i] = view;

        // The info boxes, placed relative to the avatar by Avatar_Info.bnd.
        const uint32_t records[8] = {8u + i, 16u + i, 24u + i, 32u + i, 40u + i, 101u + i, 125u + i, 133u + i};
        for (int k = 0; k < 8; ++k) {
            if (records[k] >= layout->recordCount) continue;
            ControlRecord rec = layout->records[records[k]];
            if (!HasKind(rec.code)) continue;
            if (k == 5) {
                // The effect texture, the first place's of its own.
                const char* base = rec.text[0] ? rec.text : "Effect_";
                // Any effect name other than Effect_1st is cut at its first dot and given the slot
                // number: "Effect_Rank.kvs" for slot 2 becomes "Effect_Rank3.kvt", and empty text
                // becomes "Effect_3.kvt".
                if (std::strncmp(base, "Effect_1st", 10) != 0) {
                    char name[280];
                    std::snprintf(name, sizeof name, "%.*s%d.kvt",
                                  static_cast<int>(std::strcspn(base, ".")), base, i + 1);
                    CopyTextBounded(rec.text, sizeof rec.text, name);
                }
            }
            Control* c = CreateControl(&rec, nullptr);
            if (!c) continue;
            controls.push_back(c);
            RECT off{0, 0, 0, 0};
            // Without an offset entry the control shrinks to the top-left point of its place.
            if (static_cast<size_t>(k) < infoRects.size()) off = infoRects[k];
            c->SetRect(place.left + off.left, place.top + off.top, place.left + off.right, place.top + off.bottom);
            if (Animation* a = c->GetAnimation()) a->SetPosition(place.left + off.left, place.top + off.top);
            m_SlotParts[i][k] = c;
            if (auto* label = dynamic_cast<TextLabel*>(c)) {
                if (k == 1) {
                    char text[32];
                    std::snprintf(text, sizeof text, "Lv.%d", record.level);
                    label->SetText(text);
                    label->SetColour(kWhite);
                } else if (k == 2) {
                    label->SetText(record.nickname);
                    label->SetColour(LabelColour(TeamColour(record.team)));
                }
            }
            // Teams outside 1 to 8 show frame 0.
            if (k == 4 && c->GetAnimation()) c->GetAnimation()->SetFrame(record.team >= 1 && record.team <= 8 ? record.team : 0);
        }
        // Frame 3 of the first info part marks the local player's slot.
        if (i == localSlot && m_SlotParts[i][0] && m_SlotParts[i][0]->GetAnimation())
            m_SlotParts[i][0]->GetAnimation()->SetFrame(3);
    }
    if (room.background == 4)
        if (Control* c = MakeControl(0x1b500096, "BG_Ani01.kvs"))
            if (Animation* a = c->GetAnimation()) a->SetFrame(1 + std::rand() % 4);
    MakeControl(kExitButton, IsCouple() ? "CouplePlaying_Exit.kvs" : "Playing_Exit.kvs");
    // This code equals kChatWindow, which SetUpChatBox looks up to place the chat box.
    MakeControl(0x1b500097, "Playing_ChatWindow.kvi");
    if (Control* gauge = MakeControl(0x1b500098, IsCouple() ? "CoupleWavegage.kvs" : "Wavegage.kvs"))
        if (IsCouple() && gauge->GetAnimation()) gauge->GetAnimation()->SetSourceRect(261, 558, 372, 564);
    return 1;
}

void StatePlay::StartGame()
{
    // Returns at once when the player is already in state 5, so a second call resets neither the
    // timers nor the chart.
    if (g_LocalPlayer.playState == 5) return;
    // 1.
    g_LocalPlayer.SetPlayState(5);
    // 2.
    if (m_pCoverAnim && g_DisplayManager) {
        g_DisplayManager->DetachAnimation(m_pCoverAnim, 1);
        delete m_pCoverAnim;
        m_pCoverAnim = nullptr;
    }
    ReleaseCover();
    // The pack cover pointer is only dropped here, not freed.
    m_pPackCover = nullptr;
    if (Control* loading = GetControl(0x1b500090))
        if (loading->GetAnimation()) loading->GetAnimation()->SetVisible(0);
    if (m_pFieldAnim) m_pFieldAnim->SetVisible(1);
    if (m_pChatAnim) m_pChatAnim->SetVisible(1);
    m_StartTime = Now();
    m_LeadInTraced = false;
    m_GaugeFill = 0;
    // An album's later songs show the life carried over at once.
    m_GaugeFilling = IsAlbum() && g_SessionData.albumSongIndex > 0 ? 0 : 1;
    m_GaugeStamp = m_StartTime;
    // 3.
    if (g_DisplayManager) {
        g_DisplayManager->CheckVideoMemory(0);
        g_DisplayManager->SetScreenshotQuota(10);
    }
    // 5.
    std::fill(std::begin(m_KezShown), std::end(m_KezShown), -1);
    m_ComboShown[0] = m_ComboShown[1] = 0;
    // Every player counted in the room is taken as started.
    g_SessionData.currentRoom.startedCount = g_SessionData.currentRoom.playerCount;
    // 6.
    // 4.
    if (m_pChartPlayer) m_Beat.Start(m_pChartPlayer->GetChart().Header().bpm);
    // 6.
    if (m_pChartPlayer) {
        // A chain flag left from before the start is cleared, so UpdateField does not play the Kez
        // animation on the first frame.
        m_pChartPlayer->ClearChainRaised();
        m_pChartPlayer->Begin();
    }
}

// Draws with the Kez control at the centre of the slot's avatar; a value of 0 or a slot without an
// avatar draws nothing. Only the units digit is shown, and two-digit values move 23 pixels right:
// 27 gives frame 71 at cx + 23.
void StatePlay::ShowAvatarNumber(int32_t value, int32_t slot)
{
    if (value == 0 || slot < 0 || slot >= kSlots || !m_AvatarPlaced[slot]) return;
    int32_t place = slot;
    if (!IsAlbum()) {
        if (IsCouple()) {
            place = 4;
        } else {
            place = 0;
            for (int32_t i = 0; i < slot; ++i)
                if (g_SessionData.currentRoom.slotStates[i] == 1) ++place;
            if ((g_SessionData.currentRoom.songWord & 0xFFFFFF) == 8888) place = 6;
        }
    }
    (void)place;
    const RECT& r = m_AvatarRect[slot];
    const int32_t cx = (r.left + r.right) / 2;
    const int32_t cy = (r.top + r.bottom) / 2;
    Control* digits = m_Ctl[kCtlKez];
    if (!digits || !digits->GetAnimation()) return;
    Animation* a = digits->GetAnimation();
    const int32_t units = value % 10;
    a->SetPosition(value >= 10 ? cx + 23 : cx, cy);
    a->SetFrame(10 * units + 1);
    a->Play(1, 50, 0, 0);
}

// Remakes the box on every call. The chat window's frame 1 bounds, moved by the animation's
// position, give the window; without them the fixed place is used. Example with the fixed place:
// the line is 209,509 to 501,526, so its top is 530 - 4 - 17.
void StatePlay::SetUpChatBox()
{
    delete m_pChatBox;
    m_pChatBox = nullptr;
    m_ChatActive = false;
    if (!HasChatBox()) return;
    // The chat window's picture gives its place: the lines above, the box
    // on its last line.
    RECT window = kChatWindowPlace;
    if (Control* c = GetControl(kChatWindow))
        if (Animation* a = c->GetAnimation(); a && a->GetImage()) {
            plat::Rect b;
            a->GetImage()->GetFrameBounds(&b, 1);
            if (b.right > b.left && b.bottom > b.top)
                window = RECT{b.left + a->GetX(), b.top + a->GetY(), b.right + a->GetX(), b.bottom + a->GetY()};
        }
    const RECT line{window.left + 4, window.bottom - 4 - (kChatLineHeight + 4), window.right - 4, window.bottom - 4};
    m_pChatBox = new EditBox;
    m_pChatBox->Create(g_System ? g_System->GetHwnd() : nullptr, line, 0, 0, EditBox::kNoBackColour, 12, 0, 400);
    // One short of kChatLineSize, the size of each stored chat line.
    m_pChatBox->SetMaxLength(kChatLineSize - 1);
    // Closed until Enter opens it: it takes no keys meanwhile (the lane
    // keys would fill it, and opening clears it anyway).
    if (m_pChatBox->IsFocused()) EditBox::SetFocusedBox(nullptr);
    // Drawn by an animation of its own, made after the chat window so that
    // it lies over it; shown with the field.
    if (!m_pChatAnim) {
        m_pChatAnim = new Animation;
        m_pChatAnim->SetDrawCallback(&ChatHook);
        if (g_DisplayManager) g_DisplayManager->AddAnimation(m_pChatAnim, 0);
    }
    // The chat follows the field's visibility, so before StartGame shows the field the chat stays
    // hidden too.
    m_pChatAnim->SetVisible(m_pFieldAnim && m_pFieldAnim->IsVisible() ? 1 : 0);
}

const char* StatePlay::GetChatLine() const
{
    return m_pChatBox ? m_pChatBox->GetText() : "";
}

void StatePlay::SetChatLine(const char* text)
{
    if (!m_pChatBox) return;
    // An empty text is passed on as null.
    m_pChatBox->SetText(text && text[0] ? text : nullptr);
    m_pChatBox->MoveCaretToEnd();
}

void StatePlay::SetChatActive(bool active)
{
    m_ChatActive = active;
    if (!m_pChatBox) return;
    // A closed box's text colour is 0.
    m_pChatBox->SetTextColour(active ? kWhite : 0);
    // Only an open box has the keyboard; a closed one shows nothing.
    if (active) m_pChatBox->SetFocus();
    else if (m_pChatBox->IsFocused()) EditBox::SetFocusedBox(nullptr);
}

// Stored lines are drawn above the box, the newest lowest: line i sits (kChatLines - i) line
// heights above the box's top, less 2 more pixels, and empty lines are skipped. The box itself is
// drawn only while the chat is open.
void StatePlay::DrawChat()
{
    if (!m_pChatBox) return;
    const RECT& box = m_pChatBox->GetRect();
    if (g_DisplayManager)
        for (int i = 0; i < kChatLines; ++i)
            if (m_ChatLines[i][0])
                g_DisplayManager->TextOut(m_ChatLines[i], box.left + 3,
                                          box.top - (kChatLines - i) * kChatLineHeight - 2, kWhite, nullptr);
    if (m_ChatActive && m_pChatBox->IsShown()) m_pChatBox->Draw();
}

// Scrolls every line up by one so the oldest is dropped, then puts the new text last, cut to
// kChatLineSize.
void StatePlay::AddChatLine(const char* text)
{
    for (int i = 0; i + 1 < kChatLines; ++i) std::memcpy(m_ChatLines[i], m_ChatLines[i + 1], kChatLineSize);
    CopyTextBounded(m_ChatLines[kChatLines - 1], kChatLineSize, text ? text : "");
}

int StatePlay::OnControlRelease(uint32_t controlId)
{
    if (controlId == kExitButton) OnMessage(MSG_SCREEN, kMsgLeave, 0, 0);
    return 0;
}

// Key values 1 to 7 are lanes. In couple play, values 5 to 7 are ignored and 30 to 32 become lanes
// 5 to 7, so 31 reaches the chart as lane index 5.
void StatePlay::HandleLaneKey(const InputEvent& e)
{
    int lane = e.value;
    if (IsCouple()) {
        if (lane >= 5 && lane <= 7) return;
        if (e.value >= 30 && e.value <= 32) lane = e.value - 25;
    }
    const uint32_t stamp = static_cast<uint32_t>(static_cast<int64_t>(e.timeStamp));
    // A press reaches the chart only in play state 5, or in state 6 in room mode 1; a release
    // always does. m_LaneDown follows both, whatever the state, for the key pictures.
    if (e.type == 1) {
        const uint8_t state = g_LocalPlayer.playState;
        const bool open = state == 5 || (state == 6 && g_SessionData.currentRoom.mode == 1);
        if (open) PushLaneKey(lane - 1, 1, stamp);
        if (lane >= 1 && lane <= 7) m_LaneDown[lane - 1] = true;
    } else if (e.type == 2) {
        PushLaneKey(lane - 1, 0, stamp);
        if (lane >= 1 && lane <= 7) m_LaneDown[lane - 1] = false;
    }
}

// A line without "/w " goes out as request 3011. For "/w abc hi" the target is "abc": it is
// remembered and added to the whisper names, request 2017 is sent, and the box is left holding "/w
// abc " for the next line. An empty or too long name is dropped and the box keeps its text; a
// whisper to oneself only clears the box.
void StatePlay::SubmitChatLine()
{
    const char* line = GetChatLine();
    if (std::strncmp(line, "/w ", 3) != 0) {
        SendRequest(3011, 0);
        return;
    }
    const char* name = line + 3;
    const size_t nameLen = std::strcspn(name, " ");
    if (nameLen == 0 || nameLen > static_cast<size_t>(kWhisperNameMax)) return;
    char target[kWhisperNameMax + 1];
    std::memcpy(target, name, nameLen);
    target[nameLen] = '\0';
    if (std::strcmp(target, g_LocalPlayer.nickname) == 0) {
        SetChatLine("");
        return;
    }
    std::memcpy(m_WhisperTarget, target, nameLen + 1);
    AddWhisperName(target, 1);
    SendRequest(2017, 0);
    char kept[kChatLineSize];
    std::snprintf(kept, sizeof kept, "/w %s ", target);
    SetChatLine(kept);
}

void StatePlay::HandleOtherKey(const InputEvent& e)
{
    const bool press = e.type == 1;
    switch (e.value) {
    case 8:
        // Code 8 closes an open chat; with the chat closed it clears m_HelpShown.
        if (!press || !HasChatBox()) break;
        if (m_ChatActive) {
            SetChatActive(false);
        } else {
            m_HelpShown = false;
        }
        break;
    case 9:
        // Code 9 opens the chat with an empty line or, when it is open, sends the line.
        if (!press || !HasChatBox()) break;
        if (!m_ChatActive) {
            SetChatActive(true);
            SetChatLine("");
        } else {
            SubmitChatLine();
        }
        break;
    case 15:
        if (press && m_pChartPlayer) {
            m_pChartPlayer->AdjustKeyVolume(12);
            m_pChartPlayer->AdjustBackgroundVolume(12);
        }
        break;
    case 16:
        if (press && m_pChartPlayer) {
            m_pChartPlayer->AdjustKeyVolume(-12);
            m_pChartPlayer->AdjustBackgroundVolume(-12);
        }
        break;
    case 19:
        if (press && m_pChartPlayer) {
            m_pChartPlayer->ToggleNoteType();
            m_NoteOptionIcon.currentFrame = m_pChartPlayer->GetNoteOptionFrame();
        }
        break;
    case 20:
        if (press && m_pChartPlayer) {
            m_pChartPlayer->GetNoteTails().NextOption();
            m_NoteOptionIcon.currentFrame = m_pChartPlayer->GetNoteOptionFrame();
        }
        break;
    case 34:
        // Acts on release: the chart is paused while the screenshot is taken, then resumed with t0
        // minus the current time, the pause's length as a negative number of milliseconds.
        if (e.type == 2) {
            const uint32_t t0 = plat::TimeGetTime();
            if (m_pChartPlayer) m_pChartPlayer->Pause();
            TakeScreenshot();
            if (m_pChartPlayer)
                m_pChartPlayer->Resume(static_cast<int32_t>(t0 - plat::TimeGetTime()));
        }
        break;
    default:
        break;
    }
}

// Drains the whole queue. Every lane press and release is handled, but only the first other key of
// each call is; the rest of that call's other keys are dropped. Returns 0, also when there is no
// queue.
int StatePlay::ProcessKeyEvents()
{
    if (!keyQueue) return 0;
    InputEvent e;
    bool otherSeen = false;
    while (keyQueue->Pop(&e)) {
        const bool couple = IsCouple();
        const bool lane = (e.value >= 1 && e.value <= 7) || (couple && e.value >= 30 && e.value <= 32);
        if (lane && (e.type == 1 || e.type == 2)) {
            HandleLaneKey(e);
            continue;
        }
        if (otherSeen) continue;
        otherSeen = true;
        HandleOtherKey(e);
    }
    return 0;
}

Control** StatePlay::FieldControls(int32_t field)
{
    // Field 0's set is the part of m_Ctl from slot 11 on, so both fields share one index order.
    return field == 0 ? m_Ctl + kCtlJudgeFirst : m_RightField;
}

void StatePlay::DrawLaneEffects()
{
    // Nothing is drawn before play state 5.
    if (!m_pChartPlayer || g_LocalPlayer.playState < 5) return;
    for (int lane = 0; lane < 7; ++lane) {
        // A held lane key shows its picture pressed (frame 2).
        if (Control* key = m_Ctl[kCtlLaneFirst + lane]; key && key->GetAnimation())
            key->GetAnimation()->SetFrame(m_LaneDown[lane] ? 2 : 1);
        const uint16_t judged = m_pChartPlayer->GetLaneJudgement(lane);
        if (judged == ChartPlayer::GRADE_NONE) continue;
        if ((judged == ChartPlayer::GRADE_COOL || judged == ChartPlayer::GRADE_GOOD) && m_Ctl[kCtlHitEffect])
            if (Animation* a = m_Ctl[kCtlHitEffect]->GetAnimation()) {
                a->SetPosition(m_pChartPlayer->GetLaneX(lane), 440);
                a->Play(1, 30, 0, 0);
            }
        // The judgement shows on the lane's own field.
        const int32_t field = IsCouple() && lane >= kRightFieldFirstLane ? 1 : 0;
        Control** judgements = FieldControls(field);
        // Judgement 4 maps to index 0 and judgement 1 to index 3, so a judgement of 3 shows the
        // GOOD picture. Only the grade's picture stays visible and plays.
        const int grade = judged >= 1 && judged <= 4 ? 4 - judged : -1; // COOL first
        for (int g = 0; g < 4; ++g)
            if (Control* c = judgements[g]; c && c->GetAnimation()) {
                c->GetAnimation()->SetVisible(g == grade);
                if (g == grade) c->GetAnimation()->Play(1, 30, 0, 0);
            }
        m_ComboShown[field] = m_pChartPlayer->GetComboMark();
        // Shown once: a later frame must not show it again, nor take the
        // combo of another field's judgement for this field's.
        m_pChartPlayer->ClearLaneJudgement(lane);
    }
}

// Seconds become an m:ss number: 75 s gives 115 with no zeros added, 45 s gives 45 with one zero
// at x 320, and 7 s gives 7 with zeros at 320 and 355 in normal play. From 599 s on the value
// stays at 959.
StatePlay::PlayTimeDraw StatePlay::PlayTimeDigits(uint32_t seconds, bool couple)
{
    // Below a minute the number has no minutes digit, below 10 s no tens
    // digit either: their zeros are drawn by hand. The three digits end at
    // 9:59.
    PlayTimeDraw d;
    d.value = std::min<uint32_t>(seconds / 60 * 100 + seconds % 60, 959);
    d.x = couple ? 342 : 382;
    if (seconds < 10) {
        d.zeros[0] = couple ? 281 : 320;
        d.zeros[1] = couple ? 316 : 355;
        d.zeroCount = 2;
    } else if (seconds < 60) {
        d.zeros[0] = couple ? 283 : 320;
        d.zeroCount = 1;
    }
    return d;
}

void StatePlay::DrawHud()
{
    NumberSprites* n = g_NumberSprites;
    if (!n) return;
    const PlayerRecord& me = g_LocalPlayer;
    const bool couple = IsCouple();
    int32_t score = me.score;
    // In albums the score includes the earlier songs' total; a negative sum is drawn as 0. Couple
    // play draws the score under both fields and draws no counts.
    if (IsAlbum()) score += g_SessionData.albumTotalScore;
    n->DrawScore(static_cast<uint32_t>(std::max(0, score)), 175, 567, nullptr);
    if (couple) n->DrawScore(static_cast<uint32_t>(std::max(0, score)), 770, 567, nullptr);
    if (!couple) {
        n->DrawCount(me.coolCount, 651, 575);
        n->DrawCount(me.goodCount, 721, 575);
        n->DrawCount(me.badCount, 651, 585);
        n->DrawCount(me.missCount, 721, 585);
        n->DrawCount(me.maxCombo, 666, 560);
    }
    // Play time m:ss.
    const uint32_t seconds = m_pChartPlayer ? static_cast<uint32_t>(m_pChartPlayer->GetElapsedSeconds()) : 0;
    const PlayTimeDraw time = PlayTimeDigits(seconds, couple);
    n->DrawPlayTime(time.value, time.x, 569);
    for (int32_t i = 0; i < time.zeroCount; ++i) n->DrawPlayTime(0, time.zeros[i], 569);
    // Volumes, levels 1 to 8 only.
    if (m_pChartPlayer) {
        // A background volume of 255 gives level 8, 102 gives 2 and 51 gives 0, which is not
        // drawn. A key volume of 32 gives 1 and 31 gives 0.
        const int32_t bg = (m_pChartPlayer->GetBackgroundVolume() - 51) * 8 / 204;
        const int32_t key = m_pChartPlayer->GetKeyVolume() * 8 / 255;
        if (bg >= 1 && bg <= 8) n->DrawEqualizer(bg, couple ? 378 : 416, 588);
        if (key >= 1 && key <= 8) n->DrawEqualizer(key, couple ? 386 : 424, 588);
    }
    // The combo of the field and the local Kez chain.
    for (int32_t field = 0; field < (couple ? 2 : 1); ++field) {
        const int32_t x = field == 0 ? 0 : kRightFieldX;
        if (m_ComboShown[field] > 0) n->DrawKezChain(m_ComboShown[field], x + 120, 220);
        // A one-digit chain starts at x 85 and a longer one at 102, on each field.
        if (me.kezChain > 0) n->DrawKezChain(me.kezChain, x + (me.kezChain < 10 ? 85 : 102), 120);
    }
}

void StatePlay::DrawSlots()
{
    const CurrentRoom& room = g_SessionData.currentRoom;
    const int32_t localSlot = g_LocalPlayer.slotIndex;
    // The local life is first copied into the local slot's record so that its bar matches the
    // gauge.
    if (localSlot >= 0 && localSlot < kSlots) g_RoomSlots[localSlot].life = g_LocalPlayer.life;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (room.slotStates[i] != 1) continue;
        const PlayerRecord& r = g_RoomSlots[i];
        // Slots whose play state is 3 or below show no bar.
        if (r.playState <= 3) continue;
        if (Control* bar = m_SlotParts[i][3]; bar && bar->GetAnimation()) {
            Animation* a = bar->GetAnimation();
            // Life 1000 gives a width of 46 and 500 gives 23; frame 1 is used at a life of 21 or
            // below.
            const int32_t width = static_cast<int32_t>(r.life / 21.7);
            a->SetFrame(r.life > 21 ? 2 : 1);
            a->SetSourceRect(0, 0, Clamp(width, 0, 46), 8);
        }
        if (r.kezChain > 9 && g_NumberSprites)
            g_NumberSprites->DrawKezChain(r.kezChain, m_AvatarRect[i].right, m_AvatarRect[i].top);
    }
    // At most five cool guard icons are drawn, 14 pixels apart.
    if (g_NumberSprites)
        for (int32_t k = 0; k < g_LocalPlayer.coolGuard && k < 5; ++k)
            g_NumberSprites->DrawStockIcon(1, 200 + 14 * k, 560);
}

// Runs inside the field animation's draw callback, so it draws only while that animation is
// visible, that is after StartGame.
void StatePlay::UpdateField()
{
    // 1.
    if (m_pChartPlayer && m_pChartPlayer->GetState() == ChartPlayer::STATE_PLAYING) {
        m_Beat.Step();
        m_pChartPlayer->Draw();
        // The song's time 0 on the shared clock, for the end-to-end tests.
        if (!m_LeadInTraced && !m_pChartPlayer->GetChart().InLeadIn()) {
            m_LeadInTraced = true;
            plat::Trace("leadin-end %u", m_pChartPlayer->GetChart().StartTime());
            // Keys a test driver holds for the song's time 0 go from here.
            plat::testdriver::SetTimeBase(m_pChartPlayer->GetChart().StartTime());
        }
    }
    // 2. With the overlay on, the darkening pass masks only the notes; then
    // the field panel and the note-option icon.
    if (m_pChartPlayer && m_pChartPlayer->GetOverlayMode()) m_pChartPlayer->MaskNotes();
    m_FieldPanel.currentFrame = m_Beat.GetFrame();
    m_FieldPanel.DrawToBackBuffer(3, 408, nullptr);
    m_NoteOptionIcon.DrawToBackBuffer(IsCouple() ? 260 : 298, IsCouple() ? 567 : 566, nullptr);
    // 3.
    DrawLaneEffects();
    // 4. Measure lines and notes onto the back buffer (or the additive
    // overlay's page); a raised Kez chain starts its animation once.
    if (m_pChartPlayer) {
        m_pChartPlayer->ComposeField(nullptr);
        // The flag is cleared before playing, so each raised chain starts the Kez animation once.
        if (m_pChartPlayer->GetChainRaised()) {
            m_pChartPlayer->ClearChainRaised();
            if (Control* kez = m_Ctl[1]; kez && kez->GetAnimation()) kez->GetAnimation()->Play(1, 75, 0, 0);
        }
    }
    // 5. The life gauge: it fills for the first second, then shows the life.
    const uint32_t now = Now();
    if (m_GaugeFilling) {
        // Adds 10 for every 10 ms elapsed and catches up after a slow frame, so the fill reaches
        // 1000 after one second.
        while (now - m_GaugeStamp >= 10 && m_GaugeFill < 1000) {
            m_GaugeFill += 10;
            m_GaugeStamp += 10;
        }
        const int32_t top = IsAlbum() ? g_LocalPlayer.life : 1000;
        // Filling ends at the target or one second after the start, whichever comes first. In an
        // album with life 600 it stops at 600 after about 600 ms.
        if (m_GaugeFill >= top || now - m_StartTime >= 1000) {
            m_GaugeFill = std::min<int32_t>(m_GaugeFill, top);
            m_GaugeFilling = 0;
        }
    } else {
        m_GaugeFill = g_LocalPlayer.life;
    }
    // 6., 7.
    DrawHud();
    // 8.
    DrawSlots();
    // 9.
    TutorialHook();
    // In an album's later songs, the third album panel is animated here only while the chart is
    // not playing.
    if (IsAlbum() && g_SessionData.albumSongIndex > 0 && m_AlbumPanel[2] && m_AlbumPanel[2]->GetAnimation() &&
        (!m_pChartPlayer || m_pChartPlayer->GetState() != ChartPlayer::STATE_PLAYING))
        m_AlbumPanel[2]->GetAnimation()->Update(nullptr);
}

// The pointer is cleared first. A cover held by the registry is removed through the registry; any
// other cover is deleted here, so one of the two happens, never both.
void StatePlay::ReleaseCover()
{
    if (!m_pCoverSurface) return;
    // The picture registered itself: the registry lets it go, or it would
    // keep a dangling entry for the screen's leave.
    ImageBase* image = m_pCoverSurface;
    m_pCoverSurface = nullptr;
    if (g_SurfaceRegistry && g_SurfaceRegistry->Contains(image, 0)) g_SurfaceRegistry->Remove(&image, 0);
    else delete image;
}

// Called by both Leave and the destructor; each pointer is nulled after use, so the second call
// finds nothing left to free. Animations are detached from the display manager before they are
// deleted.
void StatePlay::ReleasePlayParts()
{
    for (Animation** a : {&m_pFieldAnim, &m_pChatAnim}) {
        if (!*a) continue;
        if (g_DisplayManager) g_DisplayManager->DetachAnimation(*a, 0);
        delete *a;
        *a = nullptr;
    }
    if (m_pCoverAnim) {
        if (g_DisplayManager) g_DisplayManager->DetachAnimation(m_pCoverAnim, 1);
        delete m_pCoverAnim;
        m_pCoverAnim = nullptr;
    }
    ReleaseCover();
    m_pPackCover = nullptr;
    delete m_pChatBox;
    m_pChatBox = nullptr;
    ReleaseAlbumPanels();
    m_FieldPanel.Release();
    m_NoteOptionIcon.Release();
    m_MeasureLines.Release();
    if (m_pChartPlayer) {
        m_pChartPlayer->ReleasePlayfield();
        // The chart player puts back the sound settings before it is deleted.
        m_pChartPlayer->RestoreSoundSettings();
        delete m_pChartPlayer;
        m_pChartPlayer = nullptr;
    }
}

int StatePlay::Leave()
{
    // Unregistered first, so the hooks draw nothing while the parts below are freed.
    if (g_FieldScreen == this) g_FieldScreen = nullptr;
    if (g_SoundManager) {
        g_SoundManager->StopAllKeySounds();
        if (g_System && g_System->ReadEqualizerSetting()) g_SoundManager->SetSpectrumRunning(0);
    }
    // The pointers into the controls list are cleared before StateBase::Leave, so a later Enter
    // starts from empty slots.
    std::fill(std::begin(m_Ctl), std::end(m_Ctl), nullptr);
    std::fill(std::begin(m_RightField), std::end(m_RightField), nullptr);
    std::fill(std::begin(m_LaneRow2), std::end(m_LaneRow2), nullptr);
    std::fill(std::begin(m_ItemIcons), std::end(m_ItemIcons), nullptr);
    std::fill(std::begin(m_SkillWindow), std::end(m_SkillWindow), nullptr);
    std::fill(std::begin(m_Avatar), std::end(m_Avatar), nullptr);
    for (auto& parts : m_SlotParts) std::fill(std::begin(parts), std::end(parts), nullptr);
    std::fill(std::begin(m_LaneDown), std::end(m_LaneDown), false);
    m_ChatActive = false;
    if (g_InputManager)
        if (Input* in = g_InputManager->GetInput()) in->SetMode(0);
    DisableInput();
    ReleasePlayParts();
    // The help flag is set back to true for the next game.
    m_HelpShown = true;
    StateBase::Leave();
    if (g_StateManager) g_StateManager->ClosePack(PACK_PLAYING);
    // Sets the screenshot quota back to 100, from the 10 that StartGame set.
    if (g_DisplayManager) g_DisplayManager->SetScreenshotQuota(100);
    m_Built = false;
    return 0;
}
