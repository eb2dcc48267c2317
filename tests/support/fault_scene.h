// One call of the plug-in under a fault, for the fault tables of both builds: the scene is set
// (a settings file or none, a record in memory, a picture), the call is made while the build
// holds its condition in force, and everything the call must leave is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/filter_settings.h"
#include "tests/support/rgb_image.h"
#include "tests/support/run_events.h"

// What goes wrong. The native build injects the call failures through its stand-in layer and
// takes write permission away; the Windows build meets the system's own faults under Wine.
enum class Condition {
  None,
  MissingDirectory,
  UnwritableDirectory,
  HeldOpenElsewhere,
  ReadOpenElsewhere,
  ReplacedMeanwhile,
  AllocationFails,
  LockFails,
  OpenFails,
  CreateFails,
  ScratchNameTaken,
  ScratchNamesAllTaken,
  WriteComesUpShort,
  FlushFails,
  CloseFails,
  MoveFails,
};

enum class Call { Load, Save, Run };
// Whose direction and grey the record holds after a load or a run.
enum class Choice { File, Defaults };

struct FaultCase {
  const char* name;
  Condition condition;
  Call call;
  bool previousFile;  // a settings file is there before the call
  int32_t result;     // the documented result
  Choice choice = Choice::File;
};

class FaultScene {
 public:
  // Sets the scene in `base` (or in a missing directory below it).
  FaultScene(const std::string& base, const FaultCase& faultCase);
  const std::string& Directory() const { return directory_; }
  std::string SettingsPath() const;
  void Perform();
  void ExpectOutcome() const;

 private:
  const FaultCase& case_;
  std::string directory_;
  std::vector<uint8_t> previous_;
  FilterSettings before_;
  RgbImage original_;
  RgbImage image_;
  std::vector<RunEvent> events_;
  int32_t result_ = -1;
};
