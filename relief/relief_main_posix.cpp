#include <malloc.h>

#include <iostream>

#include "host/interrupt_cleanup.h"
#include "relief/relief_command.h"
#include "relief/system_calls.h"

// The codecs' threads start and finish a library encoder or decoder for every band of rows.
// Left to itself, glibc gives each finished band's memory back to the system at once, and each
// return stops every thread of the run (the decoder's, which sets the pace, too) to flush its
// address translations. Blocks up to this size come from the heaps rather than from mappings of
// their own, and kept up to this much per heap, they are simply taken again by the next band.
constexpr int kHeapKeptBytes = 32 << 20;

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, kHeapKeptBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
  InstallInterruptCleanup();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunRelief(arguments,
                   {std::cout, std::cerr, StderrIsTerminal(), StderrColumns, StdoutIsTerminal()});
}
