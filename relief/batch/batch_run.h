// A batch filtered by worker processes, each taking the next picture as it frees up.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "relief/batch/batch_plan.h"

struct BatchRunOptions {
  // How many pictures at once, at least 1.
  int jobs = 1;
  // What every worker is started with (the worker option, the plug-in, the prepared settings
  // directory and the per-picture options).
  std::vector<std::string> workerArguments;
  bool showProgress = false;
  // The terminal's width for the bar, asked at each redraw (ProgressBar).
  std::function<int()> columns;
  // Name what read each picture.
  bool verbose = false;
};

struct BatchTally {
  int filtered = 0;
  int failed = 0;
  // With --skip-existing, outputs another run put in place while these were filtered.
  int skipped = 0;
  // Never begun: once the outputs' file system is full, no more pictures are.
  int notDone = 0;
};

// The number of pictures filtered at once by default on this machine: one a core, each on
// one thread (DefaultEncoderThreads), which measured the fastest batch of 12 Mpix JPEGs.
int DefaultBatchJobs();
// The threads each of `jobs` pictures at once compresses on by default: the machine's cores
// shared among them, at least one each.
int DefaultEncoderThreads(int jobs);

// Filters `plan`'s pictures, the workers creating the output folders they need. Each failure is one
// line "relief: PATH: cause" on `err`; the others go on. With `options.verbose`, a line "relief:
// PATH: read by NAME" for each picture opened.
BatchTally RunBatch(const BatchPlan& plan, const BatchRunOptions& options, std::ostream& err);
