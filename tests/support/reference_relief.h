// An independent model of the whole relief, pixel by pixel from the kernel as it lies on
// the image, for tests to compare the plug-in against.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/rgb_image.h"

// The relief kernel laid on the image: weights[dy + 1][dx + 1].
using LaidKernel = int[3][3];
const LaidKernel& ReliefKernel(int32_t direction);

// The relief of `image` with edge pixels replicated, offset 127, optionally grey.
RgbImage ReferenceRelief(const RgbImage& image, int32_t direction, bool gray);

RgbImage RandomImage(int32_t width, int32_t height, std::mt19937& random);
RgbImage FlatImage(int32_t width, int32_t height, uint8_t b0, uint8_t b1, uint8_t b2);

// Empty when equal; otherwise where the first difference is, with both rows around it in hex.
std::string FirstDifference(const RgbImage& expected, const RgbImage& actual);
std::string HexRow(const uint8_t* bytes, size_t count);
