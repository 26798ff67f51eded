// The payment screen (13): the payment, cash or gift page of the order the
// shop or the music shop set up, and the done button that asks the server
// to settle it. One visit settles at most once: the done request goes out a
// single time whatever is clicked, a mixed cart's song part once after its
// item part, and whichever way the screen is left once its page showed, the
// cart goes with it, so the same cart is never paid twice by accident.
#include "Interface/Screens/StateWebScreen.h"

#include <cstring>
#include <string>

#include "Controls/Control.h"
#include "Display/Animation.h"
#include "Interface/Framework/State.h"
#include "Interface/Screens/WebPages.h"
#include "Network/Opcodes.h"
#include "Network/PurchaseCart.h"
#include "Network/SessionData.h"
#include "Utility/ErrorReport.h"

using namespace webscreens;

namespace {

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

} // namespace

int StatePayment::Enter(uint32_t stateId, int32_t param)
{
    if (!StateBase::Enter(stateId, param)) return 0;
    StartScreen(0x304, 3);
    mode = g_PaymentPage;
    StartAmountHook();
    Control* title = GetControl(kTitle);
    if (!title) {
        ReportError(1, "경고", "转移结算页面失败", -1, "Interface\\StatePayment");
        leaving = 1;
        if (g_StateManager) g_StateManager->RequestState(g_PaymentReturnScreen);
        return 1;
    }
    if (Animation* a = title->GetAnimation()) {
        a->SetPosition(title->Rect().left, title->Rect().top);
        a->SetFrame(mode == 1 ? 2 : 1);
        a->SetVisible(1);
    }
    const std::string host = Field(g_SessionData.webHost, sizeof g_SessionData.webHost);
    const std::string id = Field(g_SessionData.loginId, sizeof g_SessionData.loginId);
    std::string query;
    if (g_PurchaseCart && mode != 1) g_PurchaseCart->BuildQuery(&query);
    const std::string form = PaymentForm(mode, id, query);
    Control* frame = GetControl(kPageFrame);
    const RECT rect = PaymentWindowRect(frame ? frame->Rect() : RECT{0, 0, 0, 0}, mode);
    if (!CanShowPages()) return 1;
    if (!OpenPage(0, rect, PaymentAddress(mode, host), &form, new WebPage)) {
        leaving = 1;
        if (g_StateManager) g_StateManager->RequestState(g_PaymentReturnScreen);
    }
    return 1;
}

int StatePayment::Leave()
{
    DisableInput();
    ClosePages();
    // Once the page was there (or the server was asked), this cart is done
    // with; the bag comes again with the next account refresh.
    if ((pageShown || doneSent) && g_PurchaseCart) g_PurchaseCart->Clear();
    SetWindowedPageFlip(1);
    const int r = StateBase::Leave();
    ReleaseHook();
    return r;
}

void StatePayment::DrawAmounts()
{
    DrawAmount(g_SessionData.coins, kCoinsRect);
    DrawAmount(g_SessionData.cash, kCashRect);
}

void StatePayment::Finish()
{
    if (leaving) return;
    if (g_PurchaseCart) g_PurchaseCart->Clear();
    LeaveFor(g_PaymentReturnScreen, false);
}

int StatePayment::Update()
{
    if (leaving || CommonBoxOpen()) return 0;
    if (g_StateManager && g_StateManager->GetPopup()) {
        g_StateManager->OpenPopup(POPUP_CLOSE, 0, "", 0);
        Finish();
    }
    return 0;
}

int StatePayment::OnControlRelease(uint32_t controlId)
{
    if (controlId != kDoneButton || doneSent || leaving || ReplyAwaited()) return 0;
    const int32_t kind = g_PurchaseCart ? g_PurchaseCart->GetKind() : 0;
    const int32_t opcode = PaymentDoneRequest(mode, kind);
    if (!opcode || !Send(opcode, true)) return 0;
    doneSent = opcode;
    Control* c = GetControl(kDoneLook);
    if (Animation* a = c ? c->GetAnimation() : nullptr) {
        a->SetMode(3);
        a->Play(2, 60, 0, 0);
        a->SetVisible(1);
    }
    return 0;
}

int StatePayment::OnMessage(int32_t, int32_t code, intptr_t, int32_t)
{
    switch (code) {
    case WEB_PAGE_LOADED: ShowPage(0, true); break;
    case OP_PAY_ITEMS_REPLY:
        // The item part of a mixed cart is paid: its songs follow, once.
        if (doneSent == OP_PAY_ITEMS && !songPartSent && g_PurchaseCart && g_PurchaseCart->GetKind() == 3) {
            songPartSent = 1;
            if (Send(OP_PAY_SONGS, true)) break;
        }
        Finish();
        break;
    case OP_PAY_SONGS_REPLY:
    case OP_PAY_CASH_REPLY: Finish(); break;
    default: break;
    }
    return 0;
}
