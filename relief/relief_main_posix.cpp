/*
 * Sets up memory reuse and interrupt cleanup before any work, then hands the arguments and
 * standard streams to RunRelief.
 */
#include <iostream>

#include "host/interrupt_cleanup.h"
#include "relief/relief_command.h"
#include "relief/system_calls.h"

int main(int argc, char** argv) {
  KeepBandMemoryForReuse();
  InstallInterruptCleanup();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunRelief(arguments,
                   {std::cout, std::cerr, StderrIsTerminal(), StderrColumns, StdoutIsTerminal()});
}
