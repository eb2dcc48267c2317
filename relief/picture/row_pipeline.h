// A picture streamed from a RowReader through a filter into a RowWriter: decoding runs ahead
// of the filter and encoding behind it, each on a thread of its own, joined to the filter's
// thread by small bounded queues of row batches; or all three in turn on the caller's thread.
// Memory is a few batches of rows, whatever the height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/filter_run.h"
#include "relief/codecs/image_codec.h"

// Runs FilterProc (or a stand-in) over `rows` and returns its result: 1 done, 0 refused. It
// must follow the plug-in's order: row 0 first, then for each row y, y and y + 1 (the last row
// for the last), then the write of y.
using PipelineFilter = std::function<int32_t(const StreamedRows& rows)>;

struct PipelineResult {
  enum class Fault { None, Reader, Writer, Filter };
  // The first failure, the one reported; whatever failed after it followed from it.
  Fault fault = Fault::None;
  // One line, naming no file: the caller knows which file the failing side works on. For the
  // filter, it reads on from "the plug-in PATH ".
  std::string cause;
  // Row buffers the run allocated. Every one is recycled, so this is also its peak.
  size_t rowBuffers = 0;
};

// Streams every row of `reader` through `filter` into `writer`, which was opened with
// `reader`'s size and channels, and finishes the writer after the last row. With 4-byte
// pixels the filter sees R, G, B and each written row keeps its own alpha. A reader or writer
// failure stops the decoding and encoding at once; the filter, which cannot be stopped, is
// served zeros until it returns, and the run has failed. Returns with no thread left running,
// after an exception too. With `oneThread`, the rows are decoded and encoded a batch at a time
// on the caller's thread, as the filter asks for them and gives them back.
PipelineResult RunRowPipeline(RowReader& reader, RowWriter& writer, const PipelineFilter& filter,
                              bool oneThread = false);
