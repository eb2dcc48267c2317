// A PNG's text chunks on their way into another format, which has no such chunks: the ones XMP
// and EXIF have fields for become those fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "relief/metadata/picture_metadata.h"

// `texts`' Title, Author, Description and Copyright as XMP's dc:title, dc:creator,
// dc:description and dc:rights and EXIF's ImageDescription (the description, else the title),
// Artist and Copyright, wherever `xmp` and `exif` do not state them already. A packet or block
// is made for them when there is none.
void TextsIntoXmpAndExif(const std::vector<PictureText>& texts, std::string* xmp,
                         std::vector<uint8_t>* exif);
