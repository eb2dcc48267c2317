#include "filter/processor_features.h"

bool ProcessorHasAvx2() {
  // Initialising here makes the answer right however early we are called, as the DLL's
  // constructors may not have run.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool ProcessorHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
