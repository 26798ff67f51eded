#pragma once
// The state manager: owns the one current screen and the at most one popup,
// carries out every change between them (only in its own Update, only while
// the game window is active), queues the messages and chat lines meant for
// the screen, and owns the three pack files and the 18 screen and 22 popup
// layouts read from their description scripts.
//
// A screen's life:
// - RequestState only records the id; the change happens at the next Update
//   (never inside the caller), and the last request before it wins. So a
//   screen that asks for another goes on running its own code to the end.
// - The change: the open popup goes first, then the old screen's Leave and
//   delete, then the new screen is made and gets Enter. Leave always comes
//   before the next screen's Enter, so the two never hold the input router,
//   the layer-0 images or the sounds at once.
// - Popups: OpenPopup may come from any thread (the session thread asks for
//   the connection-lost box); the request is kept whole under a lock and
//   carried out on the main thread at the next Update, popup change before
//   screen change. A popup reports to its owner (the screen current when it
//   opened) with a type-15 message, which the screen's OnPopupResult gets
//   in the update that closes the popup.
// - The message box outlives a screen change: it closes silently with the
//   old screen and opens again, with the same text, over the new one at the
//   next update. Any other popup closes with the old screen, which still
//   gets the result it had queued.
#include "Utility/LayoutNode.h"
#include "Utility/ComponentBase.h"
#include "Utility/FileStream.h"
#include "Utility/PackSlots.h"
#include "Utility/PackingFile.h"
#include "Utility/ScreenRequests.h"
#include "Utility/TextBuffer.h"
#include "platform/system/Rect.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

class StateBase;
class PopupWindow;
class Control;
class ControlListener;

// Registers itself for the engine's pack and screen requests while it lives
// (Utility/PackSlots.h, Utility/ScreenRequests.h).
class StateManager : public ComponentBase, public PackSlots, public ScreenRequests {
public:
    static constexpr int32_t kScreenCount = 18;
    static constexpr int32_t kPopupCount = 22;
    static constexpr int32_t kQuitScreen = SCREEN_QUIT;

    StateManager();
    ~StateManager() override;

    // Closes and deletes the popup, leaves and deletes the screen, then
    // destroys the layouts they used.
    int Release() override;
    // Sets the pack paths, reads the layouts of the interface and playing
    // packs, and requests the splash screen. Returns 1.
    int Init(uint32_t newId, int32_t param) override;
    // Once a frame: popup change, screen change, message drain, the screen's
    // and then the popup's update and drawing.
    int Update() override;
    void Reset();

    // Screens and popups. Both only record the request; the last one before
    // the next Update wins. Screen 0 requests the current screen again, 19
    // quits. Popup type 0 closes the open popup. OpenPopup may be called from
    // the network thread.
    bool RequestState(int32_t stateId) override;
    int32_t GetCurrentStateId() override;
    void OpenPopup(int32_t type, int32_t subId, const char* text, int32_t param) override;
    uint32_t GetPopupId() override;

    // The message queue (main thread). A type-16 message keeps its own copy
    // of its text until it is delivered.
    void PostManagerMessage(int32_t type, int32_t value, intptr_t pointer, int32_t param) override;
    void PostManagerMessage(int32_t type, int32_t value, const void* pointer, int32_t param)
    {
        PostManagerMessage(type, value, reinterpret_cast<intptr_t>(pointer), param);
    }
    // A message that carries a text of its own (a page's pick, 7102): the
    // queue keeps the text, and the popped message points at it until the
    // next pop; a message dropped undelivered takes its text with it.
    void PostManagerText(int32_t type, int32_t value, std::string text, int32_t param);
    // Removes and returns the first message of type (0 = any); all zeros when
    // there is none. A popped type-16 message points at a copy of its text
    // that stays valid until the next pop.
    ManagerMessage PopManagerMessage(int32_t type);
    int32_t GetMessageCount();

    // Chat and notice lines; the word is kind | screenId << 16.
    void PushChatLine(const char* text, int32_t kind, int32_t screenId);
    // Copies the oldest line into out (at least 256 bytes; a longer line is
    // cut at a character boundary to 255 bytes), removes it and returns its
    // word; 0 with out untouched when the queue is empty.
    int32_t PopChatLine(char* out);
    int32_t GetChatLineCount();

    // Packs by slot (0 avatar, 1 interface, 2 playing).
    void SetPackPath(int32_t slot, const char* path);
    // The pack's open result (0 for a bad slot or a pack that cannot be
    // opened); a pack of slot 1 or 2 that opens becomes the current pack.
    int32_t OpenPack(int32_t slot) override;
    void ClosePack(int32_t slot) override;
    int32_t FindPackEntry(int32_t slot, const char* name, PackEntry* out) override;
    // Reads the entry's size bytes into buffer; returns the bytes read.
    int32_t ReadPackEntry(int32_t slot, const PackEntry* entry, void* buffer) override;
    int32_t GetCurrentPack() const override { return currentPack; }
    // Opens the pack and returns a stream on the named entry; the caller
    // reads it and closes the pack (ClosePack) when the stream is open. A
    // missing entry is reported and the pack closed again: the stream then
    // is not open.
    FileStream LoadPackFile(int32_t slot, const char* name) override;
    PackingFile* GetPack(int32_t slot) override;

    // The song and album catalogues (Interface/Framework/StateCatalogues.cpp): the
    // chart-header cache with the music-folder scan, the album list (false
    // when it holds nothing), and the report of a local chart (request 5012;
    // 1 when the song is in the catalogue).
    void LoadChartHeaderCache();
    bool LoadAlbumList();
    int32_t ReportLocalSong(int32_t songId);

    // A free-standing control (the game window's cursor).
    Control* CreateControl(const ControlRecord* record, ControlListener* owner);
    // A key-down of the game window: to the screen, then to the popup.
    void OnKeyDown(int32_t virtualKey);

    // Layout of screen id (1-18) or popup type (1-22); null outside.
    LayoutNode* GetScreenLayout(int32_t stateId);
    LayoutNode* GetPopupLayout(int32_t type);
    StateBase* GetCurrentState() const { return currentState; }
    PopupWindow* GetPopup() const { return currentPopup; }
    // The open popup's frame (control 1) on the screen; false without a
    // popup, a frame or a frame of any size.
    bool GetPopupFrame(RECT* out) const;
    int32_t GetRequestedStateId() const { return requestedStateId; }
    uint32_t GetRequestedPopupId();
    // The text of the popup request (tests and the trace).
    std::string GetRequestedPopupText();

    // The classes of screen ids and popup types. An id without a class
    // creates nothing. Registered once at start-up (the client is a static
    // library: a class registers from a function that start-up calls, not
    // from a static initialiser that the linker may drop).
    using StateFactory = std::function<StateBase*()>;
    using PopupFactory = std::function<PopupWindow*()>;
    static void RegisterState(int32_t stateId, StateFactory factory);
    static void RegisterPopup(int32_t type, PopupFactory factory);
    static void ClearFactories();
    // Whether a class is registered for the screen id.
    static bool HasState(int32_t stateId);

private:
    struct QueuedMessage {
        ManagerMessage message;
        std::string text;  // type 16: the message's own copy
        bool ownsText = false; // PostManagerText: the whole text, any type
    };

    void ChangePopup();
    void ChangeState();
    // The open popup closed and deleted; nothing when there is none.
    void CloseCurrentPopup();
    // The current screen left and deleted; nothing when there is none.
    void LeaveCurrentScreen();
    void DeliverFirstPopupResult(StateBase* screen);
    ManagerMessage TakeMessage(std::deque<QueuedMessage>::iterator it);

    std::deque<QueuedMessage> messages;
    int32_t currentStateId = 0;
    int32_t requestedStateId = 0;
    uint32_t currentPopupId = 0;

    // The popup request: written by OpenPopup (any thread), read by Update.
    std::mutex popupRequestLock;
    uint32_t requestedPopupId = 0;
    int32_t popupParam = 0;
    char popupText[256];
    // A close was asked for since the last popup change: a request for the
    // open popup's own id after it is a new box, not a repeat.
    bool closeRequested = false;

    std::deque<std::pair<TextBuffer, int32_t>> chatLines;
    PackingFile packs[3];
    TextBuffer packPaths[3];
    int32_t currentPack = PACK_NONE;
    StateBase* currentState = nullptr;
    PopupWindow* currentPopup = nullptr;
    LayoutNode screenLayouts[kScreenCount];
    LayoutNode popupLayouts[kPopupCount];
    char poppedText[256];
    std::string poppedOwnedText; // the text of the last popped PostManagerText
    // The open popup's text, which the popup points at while it is open.
    char openPopupText[256];
};

extern StateManager* g_StateManager;
