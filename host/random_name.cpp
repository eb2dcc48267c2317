/*
 * Builds a name by appending random characters to a prefix.
 */
#include "host/random_name.h"

#include <random>

std::string RandomName(const std::string& prefix, int letters) {
  static std::random_device source;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // sizeof counts the terminator: 37 - 2 = 35, the last character's index.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string name = prefix;
  for (int i = 0; i < letters; ++i) name += kLetters[pick(source)];
  return name;
}
