#pragma once
// The rows of the program's lists (kind 0x01, one class per sub-style):
// channel buttons and entries, lobby rooms, waiting-room player slots, song
// and album rows, cart rows, gift rows and the shop's item-set cards. Each
// row is built with the children of its group 0x1S000 (labels, digit and
// mark strips, avatar views); its owner fills it through its setters, and
// the row draws its children and picks their picture frames from that data.
//
// A row never trusts its group: a child it wants that the group did not give
// (too few records, or a record that made no control of the right class) is
// left out, and nothing is drawn for it.
#include "Controls/Button.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

class AvatarView;
class ImageBase;
class PlayerRecord;
class TextLabel;
struct AlbumRecord;
struct ItemSetRecord;
struct MusicEntry;

// The pixel width of text (its first length bytes; 0 = all of it) in the
// back buffer's current font. Tests put a measurer of their own in its place
// (null restores the back buffer's).
int32_t MeasureTextWidth(const char* text, int32_t length);
using TextMeasurer = std::function<int32_t(const char* text, int32_t length)>;
void SetTextMeasurer(TextMeasurer measurer);
// A name text as the name labels show it: above 150 px it loses a character
// at a time from its end (never half of one), "...." appended, until it
// measures at most 136 px.
std::string FitNameToLabel(const char* text);

// The label of a random-song room: "随机" followed by each level band its
// song word asks for, in order, each after one blank ("随机 1-5 9-13").
// Bands: 0x10000000 "1-5", 0x20000000 "5-9", 0x40000000 "9-13",
// 0x80000000 "13-".
std::string FormatRandomMusicLabel(uint32_t songWord);

// The common part: a mouse area (no picture of its own) whose children are
// reached by index, safely.
class RowPanel : public Button {
public:
    // Mouse input on and the control made; no picture.
    int Create(uint32_t code, const ControlRecord* record) override;
    // Every child's picture at its rectangle; pictures other than labels'
    // static (mode 1), showing nothing until the row picks their frames.
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;

protected:
    Animation* ChildAnimation(uint32_t i) const;
    TextLabel* Label(uint32_t i) const;
    // Nothing happens for a child that is not there.
    void SetChildFrame(uint32_t i, int32_t frame) const;
    // A mark shown is on frame 1; hidden, on frame 0 and invisible.
    void ShowChild(uint32_t i, bool shown) const;
    void SetLabel(uint32_t i, const char* text) const;
    void SetLabel(uint32_t i, const char* text, uint32_t colour) const;
    void SetOutlinedLabel(uint32_t i, const char* text, uint32_t colour, uint32_t outline) const;
    // Each child's animation at its rectangle's corner, moved by (dx, dy), in mode.
    void PlaceChild(uint32_t i, int32_t dx, int32_t dy, int32_t mode) const;
    // Moves the edges of a child's rectangle.
    void MoveChildEdges(uint32_t i, int32_t dLeft, int32_t dTop, int32_t dRight, int32_t dBottom) const;
    // The mouse cursor (or a point) within a child's rectangle.
    bool CursorIn(uint32_t i) const;
    bool PointIn(uint32_t i, int32_t x, int32_t y) const;
    // The mouse events of the listed types reach the owner as (type, code, value, 0).
    void ReportTypes(std::initializer_list<int32_t> types);
    // The hover strip's frame: 3 pressed there, 2 under the cursor, else 1.
    void ShowHoverStrip(uint32_t i) const;
};

// Screen 2's channel buttons (0x1000): a hover strip, the channel number and
// user count as three digits each, two fixed marks and the capacity's
// hundreds digit.
class ChannelButtonPanel : public RowPanel {
public:
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    int Render(DXSurface* target) override;
    void SetChannel(int32_t number, int32_t users, int32_t capacityValue);

    int32_t channelNumber = 0;
    int32_t userCount = 0;
    int32_t capacity = 0;
};

// A room of the lobby's list (0x2000), 17 children.
class RoomRowPanel : public RowPanel {
public:
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    // Shows a room in use (a state, and an album for an album room or a song
    // word of at least 100 for the others); any other room, or null, hides
    // the row.
    void SetRoom(RoomInfo* newRoom);
    RoomInfo* GetRoom() const { return room; }
    int32_t IsPlayable() const { return playable; }

    // The level band of a song at a difficulty: header level 0-4 1, 5-8 2,
    // 9-12 3, higher 4; 1 for a difficulty outside 0-2.
    static int32_t LevelBand(const MusicEntry& song, int32_t difficulty);

private:
    void Refresh();
    void RefreshAlbumRoom();
    void RefreshSongRoom();
    void ShowSongTitle(const MusicEntry& song);

    RoomInfo* room = nullptr;
    int32_t playable = 0;
};

// A player slot of the waiting room (0x5000): team strip, name label,
// avatar view, master mark, state strip, song-missing and song marks.
class PlayerSlotPanel : public RowPanel {
public:
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    void SetTeamColour(int32_t team);
    void SetStateFrame(int32_t state);
    void SetMaster(int32_t flag);
    void SetSongMissing(int32_t flag);
    void SetSongMark(int32_t flag);
    // "Lv:%2d %s"; a text above 150 px is shortened, with "...." appended,
    // until it measures below 137 px.
    void SetNameLevel(const char* newName, int32_t newLevel);
    void SetAvatar(const PlayerRecord* player);
    // Everything but the two song flags.
    void Clear();
    const char* GetName() const { return name[0] ? name : nullptr; }
    int32_t IsSongMissing() const { return songMissing; }
    int32_t GetLevel() const { return level; }

private:
    void Refresh();
    void Store(int32_t* field, int32_t value);

    int32_t level = 0;
    char name[21] = {};
    int32_t master = 0;
    int32_t stateFrame = 0;
    int32_t teamFrame = 0;
    int32_t songMissing = 0;
    int32_t songMark = 0;
};

// A song or album row of the song and album choosers (0x7000).
class MusicRowPanel : public RowPanel {
public:
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    // Null empties the three labels.
    void SetMusic(const MusicEntry* music, int32_t difficulty);
    void SetAlbum(const AlbumRecord* album);
    void ShowText(const char* text);
    void ShowAlbumText(const char* text);
    void SetTextColour(uint32_t rgb) { rowColour = rgb; }
    void SetAlbumColour(uint32_t rgb) { albumColour = rgb; }

    uint32_t rowColour = 0xffffff;
    uint32_t albumColour = 0xffffff;
};

// Rows that no screen fills (0x8000 and 0x9000): an owner would set their
// members; while the show flag is 0 they draw as plain controls.
class RepeatPicturePanel : public RowPanel {
public:
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    int Render(DXSurface* target) override;

    ImageBase* picture = nullptr; // not owned; drawn count times from child 9
    int32_t count = 0;
    int32_t showFlag = 0;
};

class StateRowPanel : public RowPanel {
public:
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    int Render(DXSurface* target) override;

    int32_t count = 0;
    int32_t showFlag = 0;
};

// A channel of screen 9 (0xa000): selection strip, the number's two digits
// and the server group, five load steps and the full mark.
class ChannelEntryPanel : public RowPanel {
public:
    ChannelEntryPanel();
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    int Render(DXSurface* target) override;
    // The entry's capacity is set to 100, the capacity every channel has.
    void SetChannel(ChannelEntry* entry);
    // Nothing shown, nothing reported.
    void Clear() { closed = 1; }
    void SetSelected(int32_t flag) { selected = flag ? 1 : 0; }
    int32_t GetNumber() const { return number; }
    // 0 none, 1 lit, 2 full.
    int32_t GetLoadStep(int32_t i) const { return i >= 0 && i < 5 ? loadSteps[i] : 0; }
    bool ShowsChannel() const { return !closed; }

    int32_t number = 0;
    int32_t loadSteps[5] = {};
    int32_t users = 0;
    int32_t capacity = 100;
    int32_t open = 0;
    int32_t closed = 1;
    int32_t selected = 0;
    int32_t selectionFrame = 3;
};

// A row of the purchase cart (0xb000) or of the gift box (0xc000): number,
// icon, name, price or sender, and the action strip.
class ListEntryRowPanel : public RowPanel {
public:
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    int Render(DXSurface* target) override;
    void Clear();
    int32_t IsShown() const { return shown; }

protected:
    // The labels' top edges 2 px lower, the price's right edge 20 px
    // further; gift rows widen the name and narrow the sender as well.
    void LayOut(bool gift);

    int32_t shown = 0;
};

class CartRowPanel : public ListEntryRowPanel {
public:
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;
    void SetEntry(const CartEntry* newEntry, int32_t number);
    int32_t GetEntryId() const { return entry.id; }
    int32_t GetEntryType() const { return entry.type; }
    // The price text of an entry: "%8dM" or "%8dG"; empty without a price.
    static std::string PriceText(const CartEntry& e);

private:
    CartEntry entry;
};

class GiftRowPanel : public ListEntryRowPanel {
public:
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;
    void SetGift(const GiftRecord* newGift, int32_t number);
    int32_t GetIndex() const { return index - 1; }
    // An item's name with its kind name in parentheses (the name alone for a
    // kind outside 0-24), a song's title; empty when the catalogue lacks it.
    static std::string GiftName(const GiftRecord& g);

private:
    GiftRecord gift;
    std::string giftName;
    int32_t index = 0;
};

// A card of the shop's item sets (0xd000): frame, avatar preview, set name,
// the part names, hint area and two buttons.
class ItemSetPanel : public RowPanel {
public:
    void SetChildren(Control** newChildren, LayoutNode* newChildLayout) override;
    int ProcessMouseEvents(int32_t cursorX, int32_t cursorY) override;
    int Render(DXSurface* target) override;
    // Null hides the card. A set shows at most its first five items.
    void SetItemSet(const ItemSetRecord* set, uint8_t gender);
    // 1 or 2 while that button is held, else 0.
    int32_t GetPressedButton() const { return pressedButton; }
    int32_t GetSetId() const { return setId; }
    bool HasSet() const { return shown != 0; }
    RECT GetHintRect() const;

private:
    AvatarView* Preview() const;

    int32_t shown = 0;
    int32_t setId = 0;
    int32_t pressedButton = 0;
};

// The class of a panel's sub-style; null for a sub-style without one.
Control* NewRowPanel(uint32_t subStyle);
