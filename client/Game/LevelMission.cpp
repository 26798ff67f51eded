/*
 * Level-up missions fall on every fourth level from 3 to 99. LevelMissionDue() says when a player
 * at such a level has the experience for the next level. LevelMissionMet() tests a played song's
 * choices against that level's condition. LevelMissionTexts() fetches the mission's two text lines
 * from the table.
 */
#include "Game/LevelMission.h"

namespace {

// Copied as the game has always shown them, quirks included.
const LevelMission kMissions[] = {
    {3, "您只要通过弹奏歌曲获得40以上的G币,", "就可以升级了."},
    {7, "您只要在中级星球中弹奏一首歌曲，", "并且顺利过关，就可以升级了。"},
    {11, "您只要在组队模式下进行一次游戏,", "就可以升级了."},
    {15, "请选择5级或5级难度以上的歌曲,", "游戏顺利过关的同时打出50个以上的连击(Combo)."},
    {19, "请选择6级或6级难度以上的歌曲,", "游戏顺利过关的同时打出70%以上的Cool."},
    {23, "请选择8级或8级难度以上的歌曲,", "游戏顺利过关的同时打出100个连击(Combo)."},
    {27, "请选择10级或10级难度以上的歌曲,", "游戏顺利过关的同时打出10个以上的Kez."},
    {31, "请选择11级或11级难度以上的歌曲,", "游戏顺利过关的同时打出70%以上的Cool."},
    {35, "请选择12级或12级难度以上的歌曲,", "游戏顺利过关的同时Miss的数量少于10个."},
    {39, "请选择14级或14级难度以上的歌曲,", "游戏顺利过关的同时打出20个以上的Kez."},
    {43, "请选择15级或15级难度以上的歌曲,", "使用游戏道具(失落手镯)顺利过关."},
    {47, "请选择16级或16级难度以上的歌曲,", "使用游戏道具（幻境之戒)顺利过关."},
    {51, "请选择17级或17级难度以上的歌曲,", "使用游戏道具和（狂风之戒）顺利过关的同时打出80%以上的Cool."},
    {55, "请选择18级或18级难度以上的歌曲,", "游戏顺利过关的同时打出80%以上的Cool."},
    {59, "请选择17级或17级难度以上的歌曲,", "使用游戏道具（幻镜之戒）顺利过关的同时打出90%以上的Cool."},
    {63, "请选择17级或17级难度以上的歌曲,", "使用游戏道具(闪灵手镯)顺利过关的同时打出70%以上的Cool."},
    {67, "请选择18级或18级难度以上的歌曲,", "使用游戏道具(失落手镯)顺利过关的同时打出80%以上的Cool."},
    {71, "请选择18级或18级难度以上的歌曲,", "使用游戏道具(狂风之戒)游戏顺利过关的同时全连(All Combo)通过."},
    {75, "请选择19级或19级难度以上的歌曲,", "使用游戏道具(混乱之戒)游戏顺利过关的同时打出0个Kez."},
    {79, "请选择18级或18级难度以上的歌曲,", "使用游戏道具（失落手镯）游戏顺利过关的同时打出100%的Cool."},
    {83, "请选择19级或19级难度以上的歌曲,", "使用游戏道具（黑暗手镯）顺利过关的同时打出80%以上的Cool."},
    {87, "请选择20级或20级难度以上的歌曲,", "游戏顺利过关的同时打出95%以上的Cool."},
    {91, "请选择25级或25级难度以上的歌曲,", "游戏顺利过关的同时打出全连(All Combo)."},
    {95, "请选择18级或18级难度以上的歌曲,", "游戏顺利过关的同时打出100%的Good."},
    {99, "请选择31级或31级难度以上的歌曲,", "游戏顺利过关的同时打出全连(All Combo)."},
};

// Tests a single bit of itemUseKinds; for example, kind 5 tests 0x20.
bool HasKind(const MissionChoice& c, int kind) { return (c.itemUseKinds >> kind) & 1u; }

} // namespace

// Integer division truncates. For n = 4: (34·64 + 51·16 + 5219·4) / 6 = 23868 / 6 = 3978.
int64_t MissionExperience(int64_t n) { return (34 * n * n * n + 51 * n * n + 5219 * n) / 6; }

const LevelMission* FindLevelMission(int32_t level)
{
    for (const LevelMission& m : kMissions)
        if (m.level == level) return &m;
    return nullptr;
}

bool LevelMissionDue(int32_t level, int64_t experience)
{
    // level % 4 == 3 picks 3, 7, 11 and so on; the level >= 0 test keeps negative remainders out.
    // The threshold is the experience of the next level, so level 3 is due at 3978. Levels past
    // 99, such as 103, also pass here, but they have no table entry and LevelMissionMet() returns
    // false for them.
    return level >= 0 && level % 4 == 3 && experience >= MissionExperience(static_cast<int64_t>(level) + 1);
}

bool LevelMissionMet(int32_t level, const MissionChoice& c)
{
    const int32_t s = c.songLevel;
    switch (level) {
    // These three levels need nothing that is checked here, so they are always met.
    case 3: case 7: case 11: return true;
    case 15: return s >= 5;
    case 19: return s >= 6;
    case 23: return s >= 8;
    case 27: return s >= 10;
    case 31: return s >= 11;
    case 35: return s >= 12;
    case 39: return s >= 14;
    // s > 14 means a song level of at least 15; likewise, s > 16 below means at least 17, and s >
    // 30 means at least 31.
    case 43: return s > 14 && HasKind(c, 5);
    // Some levels demand one exact speedIndex rather than a minimum.
    case 47: return s >= 16 && c.speedIndex == 0;
    case 51: return s > 16 && c.speedIndex == 7;
    case 55: return s >= 18;
    case 59: return s > 16 && c.speedIndex == 9 && HasKind(c, 2);
    case 63: return s > 16 && HasKind(c, 6);
    case 67: return s >= 18 && HasKind(c, 5);
    case 71: return s >= 18 && HasKind(c, 3);
    case 75: return s >= 19 && HasKind(c, 4);
    case 79: return s >= 19 && HasKind(c, 7);
    case 83: return s >= 18 && c.speedIndex == 0;
    case 87: return s >= 20;
    case 91: return s >= 25;
    case 95: return s >= 18;
    case 99: return s > 30;
    // Any level without a mission, including every level not of the form 4k+3, is never met.
    default: return false;
    }
}

bool LevelMissionTexts(int32_t level, const char** first, const char** second)
{
    const LevelMission* mission = FindLevelMission(level);
    // With no mission, each wanted text is an empty string rather than null; null out-pointers are
    // skipped.
    if (first) *first = mission ? mission->firstText : "";
    if (second) *second = mission ? mission->secondText : "";
    return mission != nullptr;
}
