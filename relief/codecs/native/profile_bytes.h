// A profile lcms2 made, as the bytes a file carries.
#pragma once

#include <cstdint>
#include <vector>

// `profile` (an lcms2 cmsHPROFILE) saved, or nothing when lcms2 cannot save it. lcms2 stamps
// each profile it makes with the time it made it; the bytes carry a fixed date instead, so the
// same picture gives the same output on every run.
std::vector<uint8_t> ProfileBytes(void* profile);
