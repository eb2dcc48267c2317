// What the plug-in did to the host during a run, call by call, for the tests that check how
// it drives its host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_run.h"

// One thing the plug-in did to the host, in the order it happened.
struct RunEvent {
  enum class Kind { Read, Write, Message };
  Kind kind;
  int32_t row = 0;  // Read, Write
  int32_t firstColumn = 0;
  int32_t lastColumn = 0;
  int32_t flag = 0;
  uint32_t message = 0;  // Message
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  bool operator==(const RunEvent& other) const;
};
RunEvent ReadEvent(int32_t row, int32_t lastColumn);
RunEvent WriteEvent(int32_t row, int32_t lastColumn);
// A progress message.
RunEvent MessageEvent(uintptr_t wParam, intptr_t lParam);
std::string Describe(const RunEvent& event);

// Options that append every callback and message of the run to `events`; none when it is null.
FilterRunOptions RecordingInto(std::vector<RunEvent>* events);
