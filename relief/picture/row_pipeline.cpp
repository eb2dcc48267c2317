#include "relief/picture/row_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

using Fault = PipelineResult::Fault;

// Rows pass between threads in batches of about this many bytes, so that the threads meet
// once a batch rather than once a row.
constexpr size_t kBatchBytes = size_t{256} << 10;
constexpr size_t kMaxBatchRows = 16;
// Batches a queue holds before its producer waits.
constexpr size_t kQueueBatches = 2;

struct RowBatch {
  int32_t first = 0;
  int32_t count = 0;
  std::vector<std::vector<uint8_t>> rows;
  int32_t End() const { return first + count; }
};
using BatchPointer = std::unique_ptr<RowBatch>;

// Batches going one way, full, and their spares coming back, so that a run allocates only
// the few batches in flight.
class BatchQueue {
 public:
  BatchQueue(size_t rowsPerBatch, size_t rowBytes, std::atomic<size_t>& rowBuffers)
      : rowsPerBatch_(rowsPerBatch), rowBytes_(rowBytes), rowBuffers_(rowBuffers) {}

  // Waits while the queue is full; false once it was aborted.
  bool Push(BatchPointer batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return aborted_ || full_.size() < kQueueBatches; });
    if (aborted_) return false;
    full_.push_back(std::move(batch));
    changed_.notify_all();
    return true;
  }
  // Waits for the next batch; null once the queue was aborted.
  BatchPointer Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return aborted_ || !full_.empty(); });
    if (aborted_) return nullptr;
    BatchPointer batch = std::move(full_.front());
    full_.pop_front();
    changed_.notify_all();
    return batch;
  }
  // Wakes both sides for good.
  void Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    changed_.notify_all();
  }
  // A batch to fill, starting at row `first`, with `count` rows.
  BatchPointer Empty(int32_t first, int32_t count) {
    BatchPointer batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spares_.empty()) {
        batch = std::move(spares_.back());
        spares_.pop_back();
      }
    }
    if (!batch) {
      batch = std::make_unique<RowBatch>();
      batch->rows.assign(rowsPerBatch_, std::vector<uint8_t>(rowBytes_));
      rowBuffers_ += rowsPerBatch_;
    }
    batch->first = first;
    batch->count = count;
    return batch;
  }
  void Recycle(BatchPointer batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    spares_.push_back(std::move(batch));
  }

 private:
  const size_t rowsPerBatch_;
  const size_t rowBytes_;
  std::atomic<size_t>& rowBuffers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<BatchPointer> full_;
  std::vector<BatchPointer> spares_;
  bool aborted_ = false;
};

std::string ExceptionCause() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unexpected failure";
  }
}

// Everything the three threads share: the queues and the first failure.
class Stream {
 public:
  Stream(const ImageInfo& info, size_t rowsPerBatch)
      : info_(info),
        rowsPerBatch_(static_cast<int32_t>(rowsPerBatch)),
        decoded_(rowsPerBatch, info.RowBytes(), rowBuffers_),
        encoded_(rowsPerBatch, info.RowBytes(), rowBuffers_) {}

  const ImageInfo& Info() const { return info_; }
  BatchQueue& Decoded() { return decoded_; }
  BatchQueue& Encoded() { return encoded_; }
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  // Keeps the first failure and stops both queues, so that neither thread waits any more.
  void Fail(Fault fault, const std::string& cause) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (result_.fault != Fault::None) return;
      result_.fault = fault;
      result_.cause = cause;
      failed_.store(true, std::memory_order_release);
    }
    decoded_.Abort();
    encoded_.Abort();
  }
  // The batch holding rows from `first` on.
  int32_t BatchRows(int32_t first) const { return std::min(rowsPerBatch_, info_.height - first); }
  PipelineResult Result() {
    std::lock_guard<std::mutex> lock(mutex_);
    PipelineResult result = result_;
    result.rowBuffers = rowBuffers_;
    return result;
  }

 private:
  const ImageInfo info_;
  const int32_t rowsPerBatch_;
  std::atomic<size_t> rowBuffers_{0};
  BatchQueue decoded_;
  BatchQueue encoded_;
  std::mutex mutex_;
  std::atomic<bool> failed_{false};
  PipelineResult result_;
};

// Reads the rows of `batch` from `reader`; false, the stream failed, at a reader failure.
bool DecodeBatch(RowReader& reader, Stream& stream, RowBatch& batch) {
  std::string cause;
  for (int32_t y = batch.first; y < batch.End(); ++y) {
    if (!reader.ReadRow(batch.rows[static_cast<size_t>(y - batch.first)].data(), &cause)) {
      stream.Fail(Fault::Reader, cause);
      return false;
    }
  }
  return true;
}

// Gives the rows of `batch` to `writer`; false, the stream failed, at a writer failure.
bool EncodeBatch(RowWriter& writer, Stream& stream, const RowBatch& batch) {
  std::string cause;
  for (int32_t y = batch.first; y < batch.End(); ++y) {
    if (!writer.WriteRow(batch.rows[static_cast<size_t>(y - batch.first)].data(), &cause)) {
      stream.Fail(Fault::Writer, cause);
      return false;
    }
  }
  return true;
}

void FinishWriter(RowWriter& writer, Stream& stream) {
  std::string cause;
  if (!writer.Finish(&cause)) stream.Fail(Fault::Writer, cause);
}

void Decode(RowReader& reader, Stream& stream) {
  try {
    for (int32_t y = 0; y < stream.Info().height && !stream.Failed();) {
      BatchPointer batch = stream.Decoded().Empty(y, stream.BatchRows(y));
      if (!DecodeBatch(reader, stream, *batch)) return;
      y = batch->End();
      if (!stream.Decoded().Push(std::move(batch))) return;
    }
  } catch (...) {
    stream.Fail(Fault::Reader, ExceptionCause());
  }
}

void Encode(RowWriter& writer, Stream& stream) {
  try {
    for (int32_t y = 0; y < stream.Info().height;) {
      BatchPointer batch = stream.Encoded().Pop();
      if (!batch || !EncodeBatch(writer, stream, *batch)) return;
      y = batch->End();
      stream.Encoded().Recycle(std::move(batch));
    }
    FinishWriter(writer, stream);
  } catch (...) {
    stream.Fail(Fault::Writer, ExceptionCause());
  }
}

// The filter's side: the decoded rows it may still ask for, from the next row to write on,
// and the batch of written rows filling for the encoder. Given a reader and a writer, it
// decodes and encodes its batches itself, on the filter's thread.
class RowWindow {
 public:
  RowWindow(Stream& stream, RowReader* reader, RowWriter* writer)
      : stream_(stream), info_(stream.Info()), reader_(reader), writer_(writer) {}

  // Fills `rgb` with row `y`'s colours, or zeros once the run has failed.
  void Read(int32_t y, uint8_t* rgb) {
    const uint8_t* row = Failed() ? nullptr : Row(y);
    if (row == nullptr) {
      std::memset(rgb, 0, 3 * static_cast<size_t>(info_.width));
      return;
    }
    CopyColours(rgb, 3, row, static_cast<size_t>(info_.channels), info_.width);
  }

  // Joins row `y`'s colours from the filter with its own alpha, for the encoder.
  void Write(int32_t y, const uint8_t* rgb) {
    if (Failed()) return;
    if (y != written_) {
      return Fail(Fault::Filter, "wrote row " + std::to_string(y) + " where row " +
                                     std::to_string(written_) + " was next");
    }
    const uint8_t* source = Row(y);
    if (source == nullptr) return;
    if (!output_) output_ = stream_.Encoded().Empty(y, stream_.BatchRows(y));
    uint8_t* target = output_->rows[static_cast<size_t>(y - output_->first)].data();
    if (info_.channels == 3) {
      std::memcpy(target, rgb, info_.RowBytes());
    } else {
      std::memcpy(target, source, info_.RowBytes());
      CopyColours(target, static_cast<size_t>(info_.channels), rgb, 3, info_.width);
    }
    ++written_;
    while (!held_.empty() && held_.front()->End() <= written_) {
      stream_.Decoded().Recycle(std::move(held_.front()));
      held_.pop_front();
    }
    if (written_ != output_->End()) return;
    if (!writer_) {
      stream_.Encoded().Push(std::move(output_));
    } else if (EncodeBatch(*writer_, stream_, *output_)) {
      stream_.Encoded().Recycle(std::move(output_));
    }
  }

  int32_t Written() const { return written_; }

 private:
  bool Failed() const { return stream_.Failed(); }
  void Fail(Fault fault, const std::string& cause) { stream_.Fail(fault, cause); }

  // Row `y` as decoded, taking batches from the decoder as far as it; null when the run has
  // failed or the filter asks for a row outside the window.
  const uint8_t* Row(int32_t y) {
    if (y < written_ || y > written_ + 1) {
      Fail(Fault::Filter, "read row " + std::to_string(y) + " where row " +
                              std::to_string(written_) +
                              " was next to write: rows stream through relief, which holds only "
                              "that row and the one after it");
      return nullptr;
    }
    while (held_.empty() || held_.back()->End() <= y) {
      BatchPointer batch = NextDecoded();
      if (!batch) return nullptr;
      held_.push_back(std::move(batch));
    }
    for (const BatchPointer& batch : held_) {
      if (y < batch->End()) return batch->rows[static_cast<size_t>(y - batch->first)].data();
    }
    return nullptr;
  }

  // The decoder's next batch, or, on the filter's thread, the next batch decoded here.
  BatchPointer NextDecoded() {
    if (!reader_) return stream_.Decoded().Pop();
    if (decoded_ == info_.height) return nullptr;
    BatchPointer batch = stream_.Decoded().Empty(decoded_, stream_.BatchRows(decoded_));
    if (!DecodeBatch(*reader_, stream_, *batch)) return nullptr;
    decoded_ = batch->End();
    return batch;
  }

  Stream& stream_;
  const ImageInfo& info_;
  RowReader* const reader_;
  RowWriter* const writer_;
  int32_t decoded_ = 0;
  std::deque<BatchPointer> held_;
  BatchPointer output_;
  int32_t written_ = 0;
};

// The decoder and encoder threads; whatever way the run ends, both are stopped and joined.
class StreamThreads {
 public:
  explicit StreamThreads(Stream& stream) : stream_(stream) {}
  ~StreamThreads() {
    if (decoder_.joinable() || encoder_.joinable()) {
      stream_.Fail(Fault::Filter, "the run was abandoned");
      Join();
    }
  }
  void Start(RowReader& reader, RowWriter& writer) {
    decoder_ = std::thread(Decode, std::ref(reader), std::ref(stream_));
    encoder_ = std::thread(Encode, std::ref(writer), std::ref(stream_));
  }
  void Join() {
    if (decoder_.joinable()) decoder_.join();
    if (encoder_.joinable()) encoder_.join();
  }

 private:
  Stream& stream_;
  std::thread decoder_;
  std::thread encoder_;
};

size_t RowsPerBatch(size_t rowBytes) {
  return std::clamp<size_t>(kBatchBytes / std::max<size_t>(rowBytes, 1), 1, kMaxBatchRows);
}

}  // namespace

PipelineResult RunRowPipeline(RowReader& reader, RowWriter& writer, const PipelineFilter& filter,
                              bool oneThread) {
  const ImageInfo& info = reader.Info();
  Stream stream(info, RowsPerBatch(info.RowBytes()));
  RowWindow window(stream, oneThread ? &reader : nullptr, oneThread ? &writer : nullptr);
  StreamThreads threads(stream);
  if (!oneThread) threads.Start(reader, writer);
  // The plug-in's frames cannot be unwound: a failure in a callback stops the run instead.
  StreamedRows rows;
  rows.width = info.width;
  rows.height = info.height;
  // The reading side's memory fails the reading, the writing side's the writing.
  rows.read = [&](int32_t y, uint8_t* rgb) {
    try {
      window.Read(y, rgb);
    } catch (...) {
      stream.Fail(Fault::Reader, ExceptionCause());
    }
  };
  rows.write = [&](int32_t y, const uint8_t* rgb) {
    try {
      window.Write(y, rgb);
    } catch (...) {
      stream.Fail(Fault::Writer, ExceptionCause());
    }
  };
  const int32_t result = filter(rows);
  if (result == 0) {
    stream.Fail(Fault::Filter, "did not filter it (FilterProc returned 0)");
  } else if (window.Written() < info.height) {
    stream.Fail(Fault::Filter, "wrote " + std::to_string(window.Written()) + " of the " +
                                   std::to_string(info.height) + " rows");
  }
  if (oneThread && !stream.Failed()) {
    try {
      FinishWriter(writer, stream);
    } catch (...) {
      stream.Fail(Fault::Writer, ExceptionCause());
    }
  }
  threads.Join();
  return stream.Result();
}
