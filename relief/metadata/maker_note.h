// A camera's maker note moved to another place in its EXIF: many makers' notes (Canon's, Sony's,
// Panasonic's, ...) are IFDs whose values are found at offsets from the TIFF header, not from
// the note, so they must follow the note wherever it goes; others (Nikon's own TIFF header,
// Olympus's and Fujifilm's offsets from the note) move as they are.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint16_t kMakerNoteTag = 0x927c;

// Makes `note`, which stood at offset `from` of a block or file whose byte order
// `bigEndian` gives, right at offset `to`: when it holds an IFD whose values lie at offsets
// from the TIFF header inside the note, those offsets move by `to - from`. Any other note, or
// one this cannot tell, is left as it is.
void RelocateMakerNote(std::vector<uint8_t>* note, uint32_t from, uint32_t to, bool bigEndian);
