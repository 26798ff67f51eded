#include "Network/SessionData.h"

#include <memory>

SessionData g_SessionData;

int32_t g_ServerIndex = 0;
std::atomic<int32_t> g_ConnectState{0};
uint32_t g_ConnectStateTime = 0;
int32_t g_ReconnectCount = 0;
int32_t g_PaymentPage = 1;
int32_t g_PaymentReturnScreen = 0;
int32_t g_SelectedInstrument = 0;
int32_t g_SongRightsSent = 0;

SessionData::SessionData() { ResetConsumables(); }

void SessionData::ResetConsumables()
{
    for (auto& list : consumables) {
        list.clear();
        list.push_back(ConsumableEntry{});
    }
}

void SessionData::Reset()
{
    // The block is large (the channel tables alone are tens of kilobytes), so
    // the fresh copy is built on the heap rather than the stack.
    auto fresh = std::make_unique<SessionData>();
    *this = std::move(*fresh);
}

void ResetSession()
{
    g_SessionData.Reset();
    g_ServerIndex = 0;
    g_ConnectState = 0;
    g_ConnectStateTime = 0;
    g_ReconnectCount = 0;
    g_PaymentPage = 1;
    g_PaymentReturnScreen = 0;
    g_SelectedInstrument = 0;
}

void WipeSessionPassword()
{
    volatile char* p = g_SessionData.password;
    for (size_t i = 0; i < sizeof g_SessionData.password; ++i) p[i] = 0;
}
