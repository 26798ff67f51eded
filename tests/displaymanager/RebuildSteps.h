#pragma once
// The steps of a display rebuild when start-up's owners of display objects
// live (the play-number sheets, the help, message and notice windows): the
// release steps before the new display, the remake steps after it.
#include <string>
#include <vector>

namespace dmtest {

inline const std::vector<std::string> kRebuildSteps = {
    "SetCooperativeLevel", "NumberSprites::Release", "HelpPopup::Release", "TextPopup::Release",
    "NoticePopup::Release", "ReleaseLayerSurfaces(1)", "Display::Release"};
inline const std::vector<std::string> kRebuildTail = {
    "Init3DDevice", "PublishEditSurface", "GammaControl", "NumberSprites::Load", "HelpPopup::Create",
    "MessagePopup::Create", "NoticePopup::Create"};

// The whole list, with the display's init step ("InitFullScreen" or
// "InitWindowed") between the two.
inline std::vector<std::string> Rebuild(const char* init)
{
    std::vector<std::string> v = kRebuildSteps;
    v.push_back(init);
    v.insert(v.end(), kRebuildTail.begin(), kRebuildTail.end());
    return v;
}

} // namespace dmtest
