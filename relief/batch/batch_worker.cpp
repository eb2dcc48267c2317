#include "relief/batch/batch_worker.h"

#include <cstdlib>

#include "host/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// Reads up to the next zero byte; false at the end of the input.
bool ReadField(std::FILE* in, std::string* field) {
  field->clear();
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    if (c == '\0') return true;
    field->push_back(static_cast<char>(c));
  }
  return false;
}

// A report is one line, whatever the cause says.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

std::string WorkerRequest(const fs::path& input, const fs::path& output) {
  std::string request = Utf8Of(input);
  request.push_back('\0');
  request += Utf8Of(output);
  request.push_back('\0');
  return request;
}

WorkerReport ParseWorkerReport(const std::string& line) {
  WorkerReport report;
  if (line == "done") {
    report.kind = WorkerReport::Kind::Done;
  } else if (line == "skipped") {
    report.kind = WorkerReport::Kind::Skipped;
  } else if (line.rfind("note ", 0) == 0) {
    report.kind = WorkerReport::Kind::Note;
    report.message = line.substr(5);
  } else if (line.rfind("read-by ", 0) == 0) {
    report.kind = WorkerReport::Kind::ReadBy;
    report.message = line.substr(8);
  } else if (line.rfind("failed ", 0) == 0) {
    report.kind = WorkerReport::Kind::Failed;
    report.message = line.substr(7);
  } else if (line.rfind("temporary ", 0) == 0) {
    report.kind = WorkerReport::Kind::Temporary;
    report.message = line.substr(10);
  } else if (line.rfind("progress ", 0) == 0) {
    char* end = nullptr;
    const long percent = std::strtol(line.c_str() + 9, &end, 10);
    if (*end == '\0' && percent >= 0 && percent <= 100) {
      report.kind = WorkerReport::Kind::Progress;
      report.percent = static_cast<int>(percent);
    }
  }
  return report;
}

int ServeBatchWorker(const PictureJob& job, const PluginRun& run, std::FILE* in, std::FILE* out) {
  std::string input, output;
  while (ReadField(in, &input) && ReadField(in, &output)) {
    PictureJob picture = job;
    picture.input = PathOf(input);
    picture.output = PathOf(output);
    picture.onNote = [out, &input](const std::string& note) {
      std::fprintf(out, "note %s\n", OneLine(input + ": " + note).c_str());
    };
    picture.onTemporaryFile = [out](const std::string& path) {
      std::fprintf(out, "temporary %s\n", OneLine(path).c_str());
      std::fflush(out);
    };
    std::string error;
    std::string readBy;
    const PictureOutcome outcome = FilterPicture(
        picture, run,
        [out](int percent) {
          std::fprintf(out, "progress %d\n", percent);
          std::fflush(out);
        },
        &error, &readBy);
    if (!readBy.empty()) std::fprintf(out, "read-by %s\n", OneLine(readBy).c_str());
    switch (outcome) {
      case PictureOutcome::Filtered:
        std::fputs("done\n", out);
        break;
      case PictureOutcome::Skipped:
        std::fputs("skipped\n", out);
        break;
      case PictureOutcome::Failed:
        std::fprintf(out, "failed %s\n", OneLine(error).c_str());
        break;
    }
    if (std::fflush(out) != 0) return 1;
  }
  return 0;
}
