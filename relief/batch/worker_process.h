// Another copy of the running tool, fed through its standard input and answering through its
// standard output: the plug-in's state is process-wide, so pictures run in parallel only in
// processes of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

class WorkerProcess {
 public:
  // Starts the running executable with `arguments`; its standard error is ours. Null with
  // the cause in `error` when it cannot be started.
  static std::unique_ptr<WorkerProcess> Start(const std::vector<std::string>& arguments,
                                              std::string* error);
  // Closes its input and waits for it.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // False when the worker no longer reads.
  bool Send(const std::string& bytes);
  // The next line it wrote, without its end; false once its output has ended.
  bool ReadLine(std::string* line);
  // Ends its input and waits for it to end: empty when it exited with 0, else how it ended.
  std::string Finish();

 private:
  struct System;
  explicit WorkerProcess(std::unique_ptr<System> system);
  // The platform's side: raw reads of its output; 0 at its end.
  long ReadSome(char* buffer, unsigned long size);
  std::unique_ptr<System> system_;
  std::string pending_;
  bool finished_ = false;
  std::string ending_;
};
