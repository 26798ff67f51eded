#pragma once
// The level missions: every fourth level (L mod 4 = 3, levels 0-based) the
// player must pass a mission before the level and the experience rise
// further. The two texts of each mission and the experience a level needs.
#include <cstdint>

// The experience level n needs: (34 n³ + 51 n² + 5219 n) / 6, in 64 bits.
int64_t MissionExperience(int32_t n);

// The two texts of the mission of level L; false (both texts empty) for a
// level without a mission.
bool LevelMissionTexts(int32_t level, const char** first, const char** second);

// Whether the mission of the local level is due: L mod 4 = 3 and the
// experience has reached the next level's amount.
bool LevelMissionDue(int32_t level, int64_t experience);

// Set by the play screen when it showed the mission; the result screen then
// does not remind the player again.
extern int32_t g_LevelMissionShown;
