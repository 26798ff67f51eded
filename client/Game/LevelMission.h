#pragma once
// The level missions: every fourth level (levels 3, 7, ... 99, 0-based) the
// player must pass a mission before rising further. Each mission has two
// texts and a requirement on the chosen song, speed and items.
#include <cstdint>

struct LevelMission {
    int32_t level; // 0-based level the mission belongs to
    const char* firstText;
    const char* secondText;
};

// What a requirement is checked against.
struct MissionChoice {
    int32_t songLevel = 0;  // the level of the chosen difficulty
    int32_t speedIndex = 0; // the room's speed index
    // Use kinds of the room's items, bit k for use kind k.
    uint32_t itemUseKinds = 0;
};

// Experience needed to reach level n: (34 n^3 + 51 n^2 + 5219 n) / 6, in 64 bits.
int64_t MissionExperience(int64_t n);
// The mission of a 0-based level, or null when the level has none.
const LevelMission* FindLevelMission(int32_t level);
// Whether the choice meets the mission's requirement; a level without a
// mission is never met.
bool LevelMissionMet(int32_t level, const MissionChoice& choice);
// The mission is due: level mod 4 is 3 and the experience has reached the
// next level's.
bool LevelMissionDue(int32_t level, int64_t experience);

// The two texts of the mission of a 0-based level; false (both texts empty)
// for a level without a mission.
bool LevelMissionTexts(int32_t level, const char** first, const char** second);
