// What the processor offers the row engines. Kept in a file of its own so that a test build of
// the plug-in can answer differently.
#pragma once

// Whether AVX2 code may run: the processor has it and the system saves the wide registers.
bool ProcessorHasAvx2();
// Whether the processor has SSSE3, which needs nothing of the system beyond SSE2.
bool ProcessorHasSsse3();
