#pragma once
// The demo folder's song and album choosers: the layouts of the album list
// (popup 4), the song chooser (9), the album viewer (13) and the album
// chooser (14), and their pictures: the two selection bars, the weekly
// marks, the no-image thumbnail and one cover "ASI_<id>.kvs" per album.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demolayout {

// The four layouts, in the layout description's text form.
std::string SongPopupLayouts();
// The pictures, one cover for each album of the album list's bytes.
void AddSongPopupPictures(const std::vector<uint8_t>& albumList,
                          std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);
// Both: the pictures go into extra, the layouts are returned.
std::string AddSongPopups(const std::vector<uint8_t>& albumList,
                          std::vector<std::pair<std::string, std::vector<uint8_t>>>* extra);

} // namespace demolayout
