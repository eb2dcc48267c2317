// The picture tests/fixtures/make_fixtures.sh draws: every pixel differs from its neighbours
// in each channel, one is white and one black.
#pragma once

struct Rgb {
  int r, g, b;
};

// The colour of pixel (x, y) of a width x height picture.
inline Rgb PatternColour(int x, int y, int width, int height) {
  if (x == 1 && y == 1) return {255, 255, 255};
  if (x == width - 2 && y == height - 2) return {0, 0, 0};
  return {(37 * x + 11 * y + 20) % 256, (200 - 23 * y + 5 * x) % 256, (17 * x * y + 90) % 256};
}
inline int PatternAlpha(int x, int y) {
  return (x * 40 + y * 71) % 256;
}
