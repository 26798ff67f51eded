#include "Interface/Framework/State.h"
#include "Utility/PackSlots.h"
#include "Utility/ScreenRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

// What the engine asks while no state manager lives: no screen, no popup,
// no pack, and every request dropped.
void ExpectNoStateManager()
{
    EXPECT_EQ(screens::CurrentScreen(), 0);
    EXPECT_EQ(screens::CurrentPopupId(), 0u);
    EXPECT_EQ(screens::CurrentPopupType(), 0);
    EXPECT_FALSE(screens::RequestScreen(SCREEN_LOBBY));
    screens::OpenScreenPopup(POPUP_MESSAGE_BOX, BOX_FATAL, "dropped");
    screens::PostScreenMessage(MSG_SCREEN, 1, 0, 0);
    EXPECT_EQ(OpenPack(PACK_INTERFACE), 0);
    ClosePack(PACK_INTERFACE);
    PackEntry entry{};
    char byte = 0;
    EXPECT_EQ(FindPackEntry(PACK_INTERFACE, "a.kvs", &entry), 0);
    EXPECT_EQ(ReadPackEntry(PACK_INTERFACE, &entry, &byte), 0);
    EXPECT_EQ(GetCurrentPack(), PACK_NONE);
    EXPECT_EQ(GetPack(PACK_INTERFACE), nullptr);
    EXPECT_FALSE(LoadPackFile(PACK_INTERFACE, "a.kvs").IsOpen());
}

} // namespace

TEST(ScreenRequestsTest, RequestsReachTheLivingStateManagerOnly)
{
    ExpectNoStateManager();
    {
        StateManager manager;
        EXPECT_TRUE(screens::RequestScreen(SCREEN_LOBBY));
        EXPECT_EQ(manager.GetRequestedStateId(), SCREEN_LOBBY);
        screens::OpenScreenPopup(POPUP_MESSAGE_BOX, BOX_FATAL, "box");
        EXPECT_EQ(manager.GetRequestedPopupId(), PopupId(POPUP_MESSAGE_BOX, BOX_FATAL));
        EXPECT_EQ(manager.GetRequestedPopupText(), "box");
        screens::PostScreenMessage(MSG_SCREEN, 7, 0, 0);
        EXPECT_EQ(manager.GetMessageCount(), 1);
        EXPECT_EQ(GetPack(PACK_PLAYING), manager.GetPack(PACK_PLAYING));
        EXPECT_EQ(GetPack(PACK_NONE), nullptr);
    }
    ExpectNoStateManager();

    // As with g_StateManager, the latest manager is asked, and one that goes
    // while another is registered leaves that one registered.
    auto first = std::make_unique<StateManager>();
    auto second = std::make_unique<StateManager>();
    first.reset();
    EXPECT_EQ(g_StateManager, second.get());
    EXPECT_EQ(GetPack(PACK_AVATAR), second->GetPack(PACK_AVATAR));
    second.reset();
    ExpectNoStateManager();
}

// The network thread opens its boxes through the screen requests while the
// main thread reads the request.
TEST(ScreenRequestsTest, BoxesFromAnotherThreadArriveWhole)
{
    StateManager manager;
    std::atomic<int> made{0};
    std::thread net([&] {
        for (int i = 0; i < 2000; ++i) {
            const std::string text(200, static_cast<char>('a' + i % 26));
            screens::OpenScreenPopup(POPUP_MESSAGE_BOX, BOX_CONNECTION_LOST, text.c_str());
            ++made;
        }
    });
    while (made < 2000) {
        const std::string text = manager.GetRequestedPopupText();
        if (text.empty()) continue;
        EXPECT_EQ(text.size(), 200u);
        EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    }
    net.join();
    EXPECT_EQ(manager.GetRequestedPopupId(), PopupId(POPUP_MESSAGE_BOX, BOX_CONNECTION_LOST));
}
