/*
 * Each new session starts from SetDefaultLogin, which also resets state to 0; g_DownloadSession
 * starts out null.
 */
#include "Network/DownloadSession.h"

#include "Utility/SystemBase.h"

DownloadSession* g_DownloadSession = nullptr;

DownloadSession::DownloadSession() { SetDefaultLogin(); }

DownloadSession::~DownloadSession() = default;

void DownloadSession::SetDefaultLogin()
{
    userName = "anonymous";
    password = ContactMailSetting();
    state = 0;
}
