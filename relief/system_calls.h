// The few system calls the command-line host needs that the standard library lacks, for the
// terminal, the options dialog and the processes of a batch; those for files are in
// relief/files/file_system_calls.h.
#pragma once

// Whether the process's standard error is a terminal (so a progress bar can be drawn).
bool StderrIsTerminal();
// Whether its standard output is one (where a picture's bytes are not written).
bool StdoutIsTerminal();
// How many columns wide the terminal on standard error is now; 0 when it does not say.
int StderrColumns();

enum class DialogSupport { Shown, NeedsWindows, NoDisplay };
// Whether the plug-in's own options dialog can be shown here and now: on Windows, with a
// desktop to show it on (none in a service, or under Wine with no X display). The plug-in
// takes a dialog it could not show for a cancel and stores its settings all the same, so the
// caller asks first.
DialogSupport DialogSupportHere();

// A batch's worker ends, cleaning up as a stopped run does, when the process that started it
// ends, however it ends (killed outright included). Natively the system sends it SIGTERM; on
// Windows the parent's job object ends it, so there is nothing to do here.
void EndWithParent();

// Standard input and output carry bytes as they are (no line-end translation).
void UseBinaryStandardStreams();

// A write to a pipe whose reader has gone fails with EPIPE instead of ending the process, so
// the run can say so.
void ReportBrokenPipes();

// Memory the codecs' band threads free is kept for the next band, and a whole picture's is
// given back as soon as it is freed. Natively glibc hands each finished band's memory back at
// once, and each return stops every thread of the run (the decoder's, which sets the pace,
// too) to flush its address translations; the Windows heap keeps such blocks already.
void KeepBandMemoryForReuse();
