#pragma once
// The demo folder's parts for album, couple and tutorial play that the
// layout descriptions do not hold: each album's cover for the interface pack
// and the tutorial's song.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// "ati_<id>.kvs" for each album id.
std::vector<std::pair<std::string, std::vector<uint8_t>>> AlbumCoverPictures(const std::vector<int32_t>& albumIds);
// Music/Tutorial.kvn and Music/Tutorial.kvm: song 8888 at 400 BPM, notes in
// every lane, its thirteen guide positions passed within a minute.
bool WriteTutorialSong(const std::string& musicDir);
