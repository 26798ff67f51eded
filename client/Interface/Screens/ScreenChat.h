#pragma once
// The chat of the lobby (screen 3) and the waiting room (screen 6): the log
// with its scroll bar, the input line, the four chat targets, the notice
// strip, the key commands and the typed commands. One ScreenChat serves
// either screen; its setup holds what differs between them. The screen keeps
// it as a member and hands it the chat's share of its slots.
#include <cstdint>
#include <string>
#include <vector>

class Animation;
class ChatLogBox;
class EditBox;
class StateBase;
class ToastList;

struct ChatSetup {
    int32_t screenId;           // 3 or 6
    bool room;                  // the waiting room's differences
    uint32_t logCode;           // ChatLogBox
    uint32_t barCode;           // its scroll bar
    uint32_t inputCode;         // the rectangle of the input line
    uint32_t toastCode;         // the notice strip
    uint32_t targetFirst;       // all, friends, megaphone, whisper
    int32_t widen;              // px added to the input rectangle's right
    int32_t maxLength;          // bytes of the input line
    int32_t followRows;         // rows kept in view when a line is sent
    int32_t pageLines;          // lines of Page Up / Page Down
    const char* bannedLine;     // shown for a listed word
    const char* whisperPrompt;  // the whisper-target popup's text
    int32_t boardKind;          // the billboard's kind of /help lines
};

extern const ChatSetup kLobbyChat;
extern const ChatSetup kRoomChat;

// Chat-line colours (0xRRGGBB).
enum : uint32_t {
    CHAT_SYSTEM = 0x129fc9,
    CHAT_TEXT = 0xdedede,
    CHAT_WHISPER_OUT = 0xffc800,
    CHAT_WHISPER_IN = 0x00ffff,
};

// The chat requests and their replies.
enum : int32_t {
    OP_CHAT_ROOM_TITLE = 3000,
    OP_CHAT_LOBBY = 2012,
    OP_CHAT_LOBBY_REPLY = 2013,
    OP_CHAT_LOBBY_NOTICE = 2014,
    OP_CHAT_CHANNEL_NOTICE = 2015,
    OP_CHAT_WHISPER = 2017,
    OP_CHAT_WHISPER_REPLY = 2018,
    OP_CHAT_WHISPER_IN = 2019,
    OP_CHAT_MEGAPHONE_REPLY = 2027,
    OP_CHAT_ROOM = 3011,
    OP_CHAT_ROOM_REPLY = 3012,
    OP_CHAT_ROOM_NOTICE = 3013,
    OP_CHAT_NOTICE = 1013,
};

// The 20 emoticons of the waiting room: picture name and shortcut text.
struct Emoticon {
    const char* picture; // "Emoticon_" + picture + ".kvs"
    const char* text;    // typed as "/" + text
};
constexpr int32_t kEmoticonCount = 20;
extern const Emoticon kEmoticons[kEmoticonCount];

// A notice cut into pieces of 62 bytes; a piece whose 62nd byte begins a
// double-byte character takes 63, so no piece starts inside a character.
std::vector<std::string> SplitNoticePieces(const char* text);
// The pass's chat text ("- " and the text), empty for a pass without one;
// passes 1024 and 1056 have one in the lobby only.
std::string ChatPassLine(int32_t passKind, bool room);

class ScreenChat {
public:
    ScreenChat(StateBase* owner, const ChatSetup& setup) : owner(owner), setup(setup) {}
    ~ScreenChat();
    ScreenChat(const ScreenChat&) = delete;
    ScreenChat& operator=(const ScreenChat&) = delete;

    // The chat's share of Enter: the input line (unless the system's skip
    // flag is set, which is cleared then), the all target pressed, the log
    // tied to its bar.
    void Enter();
    // The chat's share of Leave: input method off, the input line deleted.
    void Leave();
    // The queued chat lines of the frame.
    void Update();
    // Every edit box over the screen.
    void Render();

    void CreateEditBox();
    void DestroyEditBox();
    void AddLine(const char* text, uint32_t colour);
    // Colour index 0-3; a larger index adds nothing.
    void AddNoticeToast(const char* text, int32_t colourIndex);
    void ShowPassLine();

    // Each returns true when the chat took the event.
    bool OnKeyDown(int32_t virtualKey);
    // The waiting room's Ctrl and Alt from the key queue; the lobby's queue
    // is drained.
    void ProcessKeyEvents();
    bool OnControlPress(uint32_t controlId);
    bool OnControlHold(uint32_t controlId);
    bool OnControlHoldEnd(uint32_t controlId);
    bool OnScroll(uint32_t controlId, int32_t steps);
    bool OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param);
    // 1013 (notice), 2027 (megaphone result), 3012 (emoticon) and 7102 (a
    // nickname picked on the friend-finder page).
    bool OnMessage(int32_t code, int32_t value, const char* text);

    // Enter on the input line: the typed commands, then the send.
    void SendInputLine();
    // The request of opcode built from the line being sent (2012, 2015,
    // 2017, 3000, 3011) and sent with its reply awaited; 1 when it went.
    int32_t SendChatRequest(int32_t opcode);

    ChatLogBox* GetLog() const;
    ToastList* GetToasts() const;
    EditBox* GetEditBox() const { return editBox; }

    // Members of the chat.
    EditBox* editBox = nullptr;
    int32_t chatMode = 0; // 0 all, 3 whisper
    char whisperBuffer[256] = {};
    int32_t megaphoneUse = 0; // count << 8 | kind
    int32_t ctrlHeld = 0;
    int32_t altHeld = 0;
    int32_t passLinePending = 0;
    // The emoticon to start (-1 none), its sender's slot, and the slot of
    // the one before.
    int32_t emoticonPending = -1;
    int32_t emoticonSlot = 0;
    int32_t lastEmoticonSlot = -1;
    // The waiting room's emoticon animations (owned), loaded by Enter.
    Animation* emoticons[kEmoticonCount] = {};
    // What the request being built carries.
    std::string outText;
    std::string outTarget;

    // The waiting room: a pending emoticon placed at its sender's slot and
    // started, then every emoticon moved on a frame; nothing while a popup
    // is open.
    void DrawEmoticons();

private:
    void SelectTarget(uint32_t code, int32_t mode);
    void FollowEnd();
    void ScrollLines(int32_t lines);
    // The text is refused by the word list: the box emptied and the line shown.
    bool Banned(const std::string& text);
    // The box is emptied after a send; a refused send keeps the text.
    void SendAndClear(int32_t opcode, const std::string& text, const std::string& target = {});
    void SendRoomTitle(const std::string& title);
    void ShowHelp();
    void OnMegaphoneResult(int32_t value);
    void OnEmoticon(int32_t value);
    void SendEmoticon(int32_t index);
    void AutoTeam();
    void SetBoxText(const std::string& text);
    std::string BoxText() const;

    StateBase* owner;
    const ChatSetup& setup;
};
