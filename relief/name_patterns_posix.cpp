/*
 * Hands back a copy of the names, with * and ? untouched.
 */
#include "relief/name_patterns.h"

std::vector<std::string> ExpandNamePatterns(const std::vector<std::string>& names) {
  return names;
}
