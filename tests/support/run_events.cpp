/*
 * Records what a plug-in run does to its host as a flat list of events, and builds the expected
 * events to compare with it. RecordingInto hooks the run's callbacks, which append in call order,
 * so comparing two lists also checks the sequence. Describe gives one event as text.
 */
#include "tests/support/run_events.h"

#include "platform/windows_api.h"

bool RunEvent::operator==(const RunEvent& other) const {
  // Compares every field whatever the kind, so fields that do not apply must match too. That is
  // why message events carry zeros for row, columns and flag both here and in the recorder.
  return kind == other.kind && row == other.row && firstColumn == other.firstColumn &&
         lastColumn == other.lastColumn && flag == other.flag && message == other.message &&
         wParam == other.wParam && lParam == other.lParam;
}

RunEvent ReadEvent(int32_t row, int32_t lastColumn) {
  // Expects a whole row in one call, from column 0 to lastColumn, with flag -1.
  return {RunEvent::Kind::Read, row, 0, lastColumn, -1};
}
RunEvent WriteEvent(int32_t row, int32_t lastColumn) {
  return {RunEvent::Kind::Write, row, 0, lastColumn, -1};
}
RunEvent MessageEvent(uintptr_t wParam, intptr_t lParam) {
  return {RunEvent::Kind::Message, 0, 0, 0, 0, WM_USER, wParam, lParam};
}

std::string Describe(const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::Read:
    case RunEvent::Kind::Write:
      // A read of row 3, columns 0 to 9, with flag -1 gives "read 3 [0..9] -1".
      return std::string(event.kind == RunEvent::Kind::Read ? "read " : "write ") +
             std::to_string(event.row) + " [" + std::to_string(event.firstColumn) + ".." +
             std::to_string(event.lastColumn) + "] " + std::to_string(event.flag);
    case RunEvent::Kind::Message:
      return "message " + std::to_string(event.message) + " (" + std::to_string(event.wParam) +
             ", " + std::to_string(event.lParam) + ")";
  }
  return "?";
}

FilterRunOptions RecordingInto(std::vector<RunEvent>* events) {
  FilterRunOptions options;
  if (events == nullptr) return options;
  // The lambda holds a copy of the pointer, so the vector must outlive the run that uses these
  // options.
  options.onRowCall = [events](bool write, int32_t row, int32_t firstColumn, int32_t lastColumn,
                               int32_t flag) {
    events->push_back(
        {write ? RunEvent::Kind::Write : RunEvent::Kind::Read, row, firstColumn, lastColumn, flag});
  };
  options.onMessage = [events](uint32_t message, uintptr_t wParam, intptr_t lParam) {
    events->push_back({RunEvent::Kind::Message, 0, 0, 0, 0, message, wParam, lParam});
  };
  return options;
}
