#pragma once
// The playfield pictures of resource "BINARY" 153, drawn by us: RGB, 3 bytes
// a pixel, frames one after another, 0xF850F8 where a picture is clear.
//   0       3 × 190 × 73  field panel (one frame a beat-timer frame)
//   124830  8 × 17 × 25   note-option icon, frame NoteTail + 4 × NoteType
//   135030  3 × 188 × 3   measure line
//   140106  two note sets of 5904 bytes: heads 3 × 28 × 7, 3 × 22 × 7,
//           3 × 32 × 7, then body rows 3 × 28, 3 × 22, 3 × 32
#include <cstddef>
#include <cstdint>
#include <vector>

namespace resourcepics {

constexpr size_t kPanelOffset = 0, kIconOffset = 124830, kMeasureOffset = 135030, kNoteSetOffset = 140106;
constexpr size_t kNoteSetSize = 5904, kPlayfieldSize = 151914;

std::vector<uint8_t> DrawPlayfieldPictures();

} // namespace resourcepics
