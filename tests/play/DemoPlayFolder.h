#pragma once
// The play screens on the demo game folder as the program shows them: its
// interface, playing and avatar packs, the play layouts, the avatars' items
// and the number sheets.
#include "Avatar/ItemMgr.h"
#include "Game/NumberSprites.h"
#include "Interface/Framework/State.h"
#include "Utility/UiScriptLoader.h"
#include "support/DemoFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Writes the folder into game and takes its packs; sprites holds the number
// sheets until the test ends. The caller skips without demokit.
inline void UseDemoPlayFolder(const std::string& game, StateManager& states, std::unique_ptr<NumberSprites>* sprites)
{
    ASSERT_TRUE(testsupport::WriteDemoFolder(game));
    const std::string image = game + "/Image/";
    states.SetPackPath(PACK_INTERFACE, (image + "Interface1.vpi").c_str());
    states.SetPackPath(PACK_PLAYING, (image + "Playing1.vpi").c_str());
    states.SetPackPath(PACK_AVATAR, (image + "Avatar.vpa").c_str());
    UiScriptLoader loader;
    ASSERT_EQ(loader.Load((image + "Playing1.vpi").c_str(), states.GetScreenLayout(11), nullptr), 1);
    g_ItemMgr.Load((image + "Avatar.vpa").c_str());
    *sprites = std::make_unique<NumberSprites>();
    ASSERT_EQ((*sprites)->Load(), 1);
}
