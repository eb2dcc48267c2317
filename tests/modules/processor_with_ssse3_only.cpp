// A processor with SSSE3 but without AVX2, so the test build of the plug-in that links this
// runs its SSSE3 loops on any machine that has them.
#include "filter/processor_features.h"

bool ProcessorHasAvx2() {
  return false;
}

bool ProcessorHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
