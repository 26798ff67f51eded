#pragma once
// The login screen (screen 1): the player's ID and password in two edit
// boxes, a connection to a server group drawn at random, the session key
// (1009 -> 1010), the login request (1007) and its result (1008, whose
// handler goes on to the server screen).
#include "Interface/Framework/StateBase.h"

#include <cstdint>

class Animation;
class EditBox;

class StateLogin : public StateBase {
public:
    static constexpr uint32_t kLoginButton = 0x11200002;
    static constexpr uint32_t kExitButton = 0x11200003;
    static constexpr uint32_t kIdFrame = 0x11300004;
    static constexpr uint32_t kPasswordFrame = 0x11300005;
    static constexpr uint32_t kConnecting = 0x11500006;
    static constexpr uint32_t kKeyIntervalMs = 2000;
    static constexpr uint32_t kReconnectMs = 500;

    StateLogin();
    ~StateLogin() override;

    int Enter(uint32_t stateId, int32_t param) override;
    int Leave() override;
    int Update() override;
    int Render() override;
    int ProcessKeyEvents() override;
    int OnControlRelease(uint32_t controlId) override;
    int OnControlPress(uint32_t) override { return 0; }
    int OnControlHold(uint32_t controlId) override;
    int OnPopupResult(int32_t popupType, int32_t subId, intptr_t result, int32_t param) override;
    int OnMessage(int32_t type, int32_t code, intptr_t data, int32_t param) override;
    int SendRequest(int32_t opcode, int32_t argument) override;

    void OnLoginDropped() override { SetLoginBusy(0); }
    // busy = flag; the connecting animation stops.
    void SetLoginBusy(int32_t flag);
    int32_t IsLoginBusy() const { return busy; }
    EditBox* GetIdBox() const { return idBox; }
    EditBox* GetPasswordBox() const { return passwordBox; }
    const char* GetVersionText() const { return versionText; }
    int32_t GetGroup() const { return group; }

    Animation* versionLabel = nullptr;
    uint32_t fadeStamp = 0;
    int32_t fadeLevel = 0;
    int32_t busy = 0;
    int32_t group = -1;
    EditBox* idBox = nullptr;
    EditBox* passwordBox = nullptr;
    char versionText[256] = {};

private:
    void CreateEditBoxes();
    void DeleteEditBoxes();
    void PrepareVersionLabel();
    void OnLogin();
    void OnExit();
    void StartConnecting();
    void StopConnecting();
    // The version label's draw callback prints the text of the login screen
    // that made it (the one alive), whatever screen is current.
    static int32_t DrawVersionLabel();
    static StateLogin* s_versionOwner;
};

// Registers screen 1 with the state manager.
void RegisterLoginScreen();
