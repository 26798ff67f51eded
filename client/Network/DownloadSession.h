#pragma once
// A download's login settings and state. No operation of this client starts
// a download; the state-row panel and the exit questions only consult it.
#include <cstdint>
#include <string>

class DownloadSession {
public:
    DownloadSession();
    virtual ~DownloadSession();

    // userName "anonymous", password the ContactMail setting, state 0.
    void SetDefaultLogin();
    int32_t GetState() const { return state; }
    void Cancel() { cancelRequested = 1; }

    std::string userName;
    std::string password;
    int32_t state = 0;            // 1: a download runs
    int32_t cancelRequested = 0;
    int32_t activityFlag = 0;
};

extern DownloadSession* g_DownloadSession;
