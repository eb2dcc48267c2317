// The two ends of a batch: the parent hands each worker process one picture at a time and
// reads back its progress and its result.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "relief/picture/filter_picture.h"

// A picture for a worker: its input and output, each ended by a zero byte.
std::string WorkerRequest(const std::filesystem::path& input, const std::filesystem::path& output);

// What a worker said of its picture.
struct WorkerReport {
  enum class Kind {
    Temporary,
    Progress,
    ReadBy,
    Note,
    Done,
    Skipped,
    Failed,
    Garbled
  } kind = Kind::Garbled;
  int percent = 0;  // Progress
  // ReadBy: what read the picture; Note: "PATH: what its output cannot hold"; Failed: "PATH:
  // cause"; Temporary: the file it writes the picture in
  std::string message;
};
WorkerReport ParseWorkerReport(const std::string& line);

// The worker's loop: reads requests from `in` until it ends, filters each with `job`'s other
// fields, and answers on `out` ("temporary PATH" once its output's temporary file exists,
// "progress N", "note PATH: what its output cannot hold", then "read-by NAME" once the picture
// was opened, then "done", "skipped" (its output appeared meanwhile, with --skip-existing) or
// "failed PATH: cause", a line each). Returns the exit status.
int ServeBatchWorker(const PictureJob& job, const PluginRun& run, std::FILE* in, std::FILE* out);
