// Which row engine the plug-in runs, and the fused row step the filter run calls.
#pragma once

#include <cstdint>

#include "filter/row_plan.h"
#include "settings/filter_settings.h"

// Plain is the reference engine; Sse2 runs on every x86-64 processor; Ssse3 and Avx2 need a
// processor (and, for Avx2, a system) that has them; Best, the default, picks the fastest one
// the processor has.
enum class RowEngine { Plain, Sse2, Ssse3, Avx2, Best };

inline const char* RowEngineName(RowEngine engine) {
  switch (engine) {
    case RowEngine::Plain:
      return "Plain";
    case RowEngine::Sse2:
      return "Sse2";
    case RowEngine::Ssse3:
      return "Ssse3";
    case RowEngine::Avx2:
      return "Avx2";
    case RowEngine::Best:
      break;
  }
  return "Best";
}

// Forces an engine for the rest of the process, so tests and benchmarks can compare them.
// Returns false, and changes nothing, when this processor lacks it.
bool SetRowEngine(RowEngine engine);

// A run's row step, prepared once for its record and grey choice: the engine picked and the
// record's taps collected, so that rows pay for neither.
struct RowFilter {
  RowPlan plan;
  const FilterSettings* settings;
  bool plain;     // the plain engine runs the rows
  SpanLoop span;  // else the vector loop between the edges, if the record is its case
  CarryingSpanLoop carryingSpan;  // and the one that carries the current row, if any
  GrayPass grayPass;  // with grey on, the pass that reduces the loops' output, if they leave it
  bool gray;
};
RowFilter PrepareRowFilter(const FilterSettings& settings, bool gray);

// Whether a row's output depends on the previous row at all.
bool ReadsPreviousRow(const RowFilter& filter);

// One row of the filter run: the same bytes as ConvolveRow followed, when the filter's `gray`
// is set, by ReduceRowToGray, without padding the rows: only the edge pixels read replicated
// neighbours, and the padded rows are scratch the fast engines need not touch. With `carry`,
// the current row is then also copied over the previous row, for the next row's step.
void FilterRow(const RowFilter& filter, uint8_t* output, uint8_t* previousRow,
               const uint8_t* currentRow, const uint8_t* nextRow, uint8_t* previousPadded,
               uint8_t* currentPadded, uint8_t* nextPadded, int32_t count, bool carry);
