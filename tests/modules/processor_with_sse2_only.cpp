// A processor with SSE2 and nothing newer, so the test build of the plug-in that links this
// runs its SSE2 loops on any machine.
#include "filter/processor_features.h"

bool ProcessorHasAvx2() {
  return false;
}

bool ProcessorHasSsse3() {
  return false;
}
