// A screen's avatar view: made by the factory from a layout record without a
// player, then re-created for a player with StateBase::CreateAvatarView.
#include "InterfaceFixture.h"

#include "Avatar/AvatarView.h"
#include "Network/PlayerRecord.h"

#include <cstring>

using namespace uitest;

namespace {

const char* kAvatarScreen = R"(pack Interface1.vpi Interface1.txt
screens 18 first 1
popups 22
screen 3 Lobby.bnd
  ctrl 13100001 Lobby_Back.kvs 0 0 800 600 #102030 "LOBBY"
  ctrl 13700002 - 300 200 123 150
end
)";

class AvatarScreenTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        UsePack(kAvatarScreen);
    }
};

TEST_F(AvatarScreenTest, TheLayoutsViewWaitsForAPlayerUntilReCreated)
{
    PlainScreen* s = EnterScreen(3);
    ASSERT_NE(s, nullptr);
    auto* view = dynamic_cast<AvatarView*>(s->GetControl(0x13700002));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetAnimation(), nullptr); // no player in the layout's record

    PlayerRecord player;
    player.instrumentId = 7;
    player.instrumentValue = 9;
    ControlRecord params;
    std::memset(&params, 0x5A, sizeof params);
    AvatarView::SetRecordPlayer(&params, &player);
    EXPECT_EQ(s->CreateAvatarView(0x13700002, &params), 1);
    EXPECT_EQ(params.code, 0x13700002u);
    EXPECT_EQ(params.text[0], 0);
    EXPECT_EQ(view->instrumentId, 7);
    EXPECT_EQ(view->instrumentValue, 9);
    EXPECT_NE(view->GetAnimation(), nullptr);
    EXPECT_EQ(view->originX, 300 - 90);
    EXPECT_EQ(view->originY, 200 - 60);

    // Not an avatar view, or an index past the layout: nothing happens.
    EXPECT_EQ(s->CreateAvatarView(0x13100001, &params), 0);
    EXPECT_EQ(s->CreateAvatarView(0x13700009, &params), 0);
    EXPECT_EQ(s->CreateAvatarView(0x13700002, nullptr), 0);
}

} // namespace
