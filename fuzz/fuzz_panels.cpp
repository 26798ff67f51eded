// Outside records through the list-row panels and the scroll bar. The input
// is read as a stream: each panel class gets a group of children of kinds
// and rectangles the bytes choose (labels, pictureless images, avatar views,
// holes), then records made of raw bytes (rooms, channels, songs, albums,
// cart entries, gifts, item sets, names), then it is drawn and handed mouse
// events. A scroll bar gets a record text, a hit table and four children
// from the bytes, then positions, pixel moves and mouse events.
#include "Avatar/AvatarView.h"
#include "Avatar/ItemMgr.h"
#include "Controls/RowPanels.h"
#include "Controls/ScrollBar.h"
#include "Controls/SimpleControls.h"
#include "Controls/TextLabel.h"
#include "Display/Display.h"
#include "Game/MusicList.h"
#include "Input/InputManager.h"
#include "Network/PlayerRecord.h"
#include "Network/SessionData.h"
#include "Utility/LayoutNode.h"
#include "platform/system/MessageBox.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An item picture source that yields no surfaces: Create always returns null, so every item
// picture drawn by the panels is absent, and the release, unload and destroy calls do nothing.
class NoPictures : public ItemPictureSource {
public:
    DXSurface* Create(const std::string&) override { return nullptr; }
    void ReleaseSurfaces(DXSurface*) override {}
    void Unload(DXSurface*) override {}
    void Destroy(DXSurface*) override {}
};

// Process-wide objects built once by Make and never freed, so the picture source handed to
// g_ItemMgr stays valid for every input.
struct World {
    Display* display = nullptr;
    InputManager* input = nullptr;
    NoPictures pictures;
};

World& Make()
{
    // The lambda runs once per process. setenv with 0 keeps any value already set, the hook
    // answers every message box with IDOK so none blocks, and the 800x600 16-bit display is also
    // published through g_Display for code that reaches it globally.
    static World* w = [] {
        setenv("V7NET_HEADLESS", "1", 0);
        plat::SetMessageBoxHook([](const std::string&, const std::string&, unsigned) { return plat::IDOK; });
        auto* m = new World;
        m->display = new Display();
        m->display->InitWindowed(nullptr, 800, 600, 16, 0);
        g_Display = m->display;
        m->input = new InputManager();
        g_ItemMgr.SetPictureSource(&m->pictures);
        return m;
    }();
    return *w;
}

// The input as a stream; past its end every read gives zeros.
struct Bytes {
    const uint8_t* p;
    size_t n;
    // Copies what remains up to k bytes and zero-fills the rest, e.g. with n = 2 and k = 4 two
    // bytes are copied, two zeros written, and n becomes 0, so every later read gives zeros.
    void Read(void* out, size_t k)
    {
        const size_t take = std::min(k, n);
        if (take) std::memcpy(out, p, take);
        std::memset(static_cast<uint8_t*>(out) + take, 0, k - take);
        p += take;
        n -= take;
    }
    // Fills T from raw bytes in host byte order, so T must be a type that can be filled by memcpy.
    template <class T> T Get()
    {
        T v;
        Read(&v, sizeof v);
        return v;
    }
    // A length byte, then up to max bytes: with max 64 and a length byte of 200, only 64 bytes are
    // taken and the rest stay in the stream for the next read. The text may hold NULs, so callers
    // using c_str see it only up to the first one.
    std::string Text(size_t max)
    {
        const size_t len = std::min<size_t>(Get<uint8_t>(), max);
        std::string s(len, '\0');
        Read(s.data(), len);
        return s;
    }
};

// A group of children for a panel at (left, top): kinds and rectangles from the bytes.
Control** MakeChildren(Bytes& in, Control* parent, uint32_t count)
{
    // Value-initialised so kind 0 leaves a null slot, a hole in the group. The code is 0x11000000
    // plus the 1-based index plus a kind bit, e.g. i = 2 as an image gives 0x11500003.
    auto** kids = new Control*[count]();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t kind = in.Get<uint8_t>() % 4;
        Control* c = nullptr;
        uint32_t code = 0x11000000u | (i + 1);
        if (kind == 1) {
            c = new TextLabel();
            code |= 0x400000;
        } else if (kind == 2) {
            c = new ImageControl();
            code |= 0x500000;
        } else if (kind == 3) {
            c = new AvatarView();
            code |= 0x700000;
        }
        if (!c) continue;
        // Left and top are signed 16-bit, width and height 0..255, so rectangles may lie partly or
        // wholly outside the panel.
        const int16_t x = in.Get<int16_t>(), y = in.Get<int16_t>();
        c->SetRect(x, y, x + in.Get<uint8_t>(), y + in.Get<uint8_t>());
        c->SetParent(parent);
        c->Create(code, nullptr);
        kids[i] = c;
    }
    return kids;
}

void Mouse(Bytes& in, Control* c)
{
    // Four events with a type in 0..12, a signed value and a code of 500 or 0 from bit 0; they are
    // queued only when the control has a mouse queue, yet the bytes are consumed either way.
    for (int k = 0; k < 4; ++k) {
        InputEvent e;
        e.type = in.Get<uint8_t>() % 13;
        e.value = in.Get<int8_t>();
        e.code = in.Get<uint8_t>() & 1 ? 500 : 0;
        if (c->GetMouseQueue()) c->GetMouseQueue()->Push(e);
    }
    World& w = Make();
    // Scaling by 4 and 3 spreads the cursor over 0..1020 by 0..765, beyond the 800x600 window on
    // both axes.
    w.input->cursor.x = in.Get<uint8_t>() * 4;
    w.input->cursor.y = in.Get<uint8_t>() * 3;
    c->ProcessMouseEvents(w.input->cursor.x, w.input->cursor.y);
}

void FeedPanel(Bytes& in, uint32_t subStyle)
{
    // Subclasses that NewRowPanel does not make return here; the code is e.g. 0x12017001 for
    // sub-style 0x7000. Each cast below relies on this call returning that sub-style's class.
    Control* panel = NewRowPanel(subStyle);
    if (!panel) return;
    const uint32_t code = 0x12010000u | subStyle | 1;
    // Left and top come from the bytes (0..255); right and bottom stay at 400 and 300.
    panel->SetRect(in.Get<uint8_t>(), in.Get<uint8_t>(), 400, 300);
    panel->Create(code, nullptr);
    LayoutNode group;
    // Between 0 and 19 child records, each of which may become a hole.
    group.recordCount = in.Get<uint8_t>() % 20;
    Control** kids = MakeChildren(in, panel, group.recordCount);
    panel->SetChildren(kids, &group);

    switch (subStyle) {
    case 0x1000:
        static_cast<ChannelButtonPanel*>(panel)->SetChannel(in.Get<int32_t>(), in.Get<int32_t>(), in.Get<int32_t>());
        break;
    case 0x2000: {
        // Static so the room outlives this call; it is reset first so itemWords does not keep
        // growing across inputs.
        static RoomInfo room;
        room = RoomInfo{};
        room.state = in.Get<uint8_t>();
        room.roomKind = in.Get<uint8_t>();
        room.difficulty = in.Get<uint8_t>();
        room.songWord = in.Get<uint32_t>();
        room.albumId = in.Get<uint32_t>();
        room.roomNumber = in.Get<int32_t>();
        room.roomOption = in.Get<uint8_t>();
        room.lowestLevel = in.Get<uint8_t>();
        room.highestLevel = in.Get<uint8_t>();
        in.Read(room.title, sizeof room.title); // need not be terminated
        // Zero to three item words.
        for (uint8_t k = in.Get<uint8_t>() % 4; k > 0; --k) room.itemWords.push_back(in.Get<uint32_t>());
        static_cast<RoomRowPanel*>(panel)->SetRoom(&room);
        break;
    }
    case 0x5000: {
        auto* slot = static_cast<PlayerSlotPanel*>(panel);
        slot->SetNameLevel(in.Text(64).c_str(), in.Get<int32_t>());
        slot->SetTeamColour(in.Get<int8_t>());
        slot->SetMaster(in.Get<int8_t>());
        PlayerRecord player;
        player.gender = in.Get<uint8_t>();
        player.SetInstrumentId(in.Get<int16_t>());
        // Three worn-item slots chosen in 0..29, each with a raw signed value.
        for (int k = 0; k < 3; ++k) player.SetWornItemValue(in.Get<uint8_t>() % 30, in.Get<int16_t>());
        slot->SetAvatar(&player);
        break;
    }
    case 0x7000: {
        auto* row = static_cast<MusicRowPanel*>(panel);
        // Guarded because the catalogue built in LLVMFuzzerTestOneInput can hold no songs; the
        // index wraps over however many it holds.
        if (!g_MusicList.empty()) row->SetMusic(&g_MusicList[in.Get<uint8_t>() % g_MusicList.size()], in.Get<int8_t>());
        AlbumRecord album;
        // The whole album record is raw bytes, texts included.
        in.Read(&album, sizeof album);
        row->SetAlbum(&album);
        row->ShowText(in.Text(255).c_str());
        break;
    }
    case 0x8000: {
        auto* row = static_cast<RepeatPicturePanel*>(panel);
        row->showFlag = in.Get<uint8_t>() & 1;
        row->count = in.Get<int8_t>();
        break;
    }
    case 0x9000: {
        auto* row = static_cast<StateRowPanel*>(panel);
        row->showFlag = in.Get<uint8_t>() & 1;
        row->count = in.Get<int8_t>();
        break;
    }
    case 0xa000: {
        ChannelEntry e;
        e.serverNumber = in.Get<uint16_t>();
        e.channelNumber = in.Get<uint16_t>();
        e.userCount = in.Get<int32_t>();
        e.open = in.Get<uint8_t>();
        auto* entry = static_cast<ChannelEntryPanel*>(panel);
        entry->SetChannel(&e);
        entry->SetSelected(in.Get<uint8_t>() & 1);
        break;
    }
    case 0xb000: {
        CartEntry e;
        e.type = in.Get<int8_t>();
        e.id = in.Get<int32_t>();
        e.cashPrice = in.Get<int32_t>();
        e.coinPrice = in.Get<int32_t>();
        in.Read(e.name, sizeof e.name); // need not be terminated
        static_cast<CartRowPanel*>(panel)->SetEntry(&e, in.Get<int32_t>());
        break;
    }
    case 0xc000: {
        GiftRecord g;
        g.type = in.Get<int8_t>();
        g.value2 = in.Get<int32_t>();
        in.Read(g.text, sizeof g.text); // need not be terminated
        static_cast<GiftRowPanel*>(panel)->SetGift(&g, in.Get<int32_t>());
        break;
    }
    case 0xd000: {
        ItemSetRecord set;
        set.id = in.Get<int32_t>();
        set.itemCount = in.Get<uint8_t>();
        // itemCount is read apart from the ids, so the count and the filled array need not agree.
        for (int32_t& id : set.itemIds) id = in.Get<int8_t>();
        set.name = in.Text(64);
        // Half the inputs hand the panel no set at all.
        static_cast<ItemSetPanel*>(panel)->SetItemSet(in.Get<uint8_t>() & 1 ? &set : nullptr, in.Get<uint8_t>());
        break;
    }
    default: break;
    }
    // Events first, then two renders, so the second draws whatever state the first render and the
    // events left.
    Mouse(in, panel);
    panel->Render(Make().display->GetBackBuffer());
    panel->Render(Make().display->GetBackBuffer());
    panel->Release();
    delete panel;
}

void FeedScrollBar(Bytes& in)
{
    World& w = Make();
    // The hit table: the bar (1) and its four children (2-5).
    RECT table[5];
    for (RECT& r : table) {
        r.left = in.Get<int16_t>();
        r.top = in.Get<int16_t>();
        r.right = r.left + in.Get<uint8_t>();
        r.bottom = r.top + in.Get<uint8_t>();
    }
    // The table lives on this stack frame, which is why it is cleared before the function returns.
    w.input->SetHitRects(table, 5);
    ControlRecord record{};
    record.code = 0x12020001u;
    in.Read(record.text, sizeof record.text); // need not be terminated
    ScrollBar bar;
    bar.Create(record.code, &record);
    LayoutNode group;
    // Zero to five child slots; an odd byte leaves that slot null.
    group.recordCount = in.Get<uint8_t>() % 6;
    auto** kids = new Control*[group.recordCount]();
    for (uint32_t i = 0; i < group.recordCount; ++i) {
        if (in.Get<uint8_t>() & 1) continue; // a record that made no control
        auto* c = new ImageControl();
        c->SetParent(&bar);
        c->Create(0x12500002u + i, nullptr);
        kids[i] = c;
    }
    bar.SetChildren(kids, &group);
    // Six range, position, step and pixel moves in any order. After each, the position must be at
    // least 0 and, when the range exceeds the page, at most range minus page: range 100 and page
    // 10 allow 0..90.
    for (int k = 0; k < 6; ++k) {
        switch (in.Get<uint8_t>() % 5) {
        case 0: bar.SetRange(in.Get<int32_t>(), in.Get<int32_t>()); break;
        case 1: bar.SetPosition(in.Get<int32_t>(), 1); break;
        case 2: bar.ScrollSteps(in.Get<int32_t>()); break;
        case 3: bar.ScrollByPixels(static_cast<double>(in.Get<float>())); break;
        default: bar.SetPositionFromPixel(in.Get<int32_t>(), 1); break;
        }
        if (bar.GetPosition() < 0 || (bar.GetRange() > bar.GetPage() && bar.GetPosition() > bar.GetRange() - bar.GetPage()))
            std::abort();
    }
    Mouse(in, &bar);
    // The cursor is moved after the mouse events and before the render, so drawing sees a position
    // the events did not set.
    w.input->SetCursorPos(in.Get<int16_t>(), in.Get<int16_t>());
    bar.Render(w.display->GetBackBuffer());
    bar.Release();
    // The input manager is left pointing at no modal target and no hit table, since both the bar
    // and the table go away on return.
    w.input->SetModalTarget(nullptr);
    w.input->SetHitRects(nullptr, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Make();
    Bytes in{data, size};
    // A small catalogue: songs and an album list from the bytes.
    g_MusicList.clear();
    // Zero to three songs whose headers are raw bytes.
    for (uint8_t k = in.Get<uint8_t>() % 4; k > 0; --k) {
        MusicEntry e;
        in.Read(&e.header, sizeof e.header); // its texts need not be terminated
        e.flagWord = in.Get<int32_t>();
        g_MusicList.push_back(e);
    }
    // Only an index in 0..7 gets an album pushed into its list; any other signed value leaves
    // every list empty.
    g_ServerIndex = in.Get<int8_t>();
    for (auto& list : g_AlbumLists) list.clear();
    if (g_ServerIndex >= 0 && g_ServerIndex < 8) {
        AlbumRecord album;
        in.Read(&album, sizeof album);
        g_AlbumLists[g_ServerIndex].push_back(album);
    }
    g_SessionData.coins = in.Get<int32_t>();
    // All ten sub-styles are fed in a fixed order from the one stream, so earlier panels decide
    // which bytes the later ones see.
    for (uint32_t sub : {0x1000u, 0x2000u, 0x5000u, 0x7000u, 0x8000u, 0x9000u, 0xa000u, 0xb000u, 0xc000u, 0xd000u})
        FeedPanel(in, sub);
    FeedScrollBar(in);
    // Globals go back to an empty catalogue, empty album lists and an index outside 0..7, so each
    // input starts from the same state.
    g_MusicList.clear();
    for (auto& list : g_AlbumLists) list.clear();
    g_ServerIndex = 8;
    return 0;
}
