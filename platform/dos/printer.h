#pragma once
// The printer ports LPT1 and LPT2 (and PRN, which is LPT1). What a program prints is
// collected while the port is open and handed over as one job when it is closed: to a host
// print command, which reads the job on its standard input, or appended to a host file.
// Which one comes from the environment:
//
//   KARULPT1, KARULPT2   "|command" pipes each job to the command (run by /bin/sh: it is
//                        the user's own setting, and nothing printed ever reaches its
//                        command line); anything else is a host file the jobs are
//                        appended to. Unset: "|lp", the system's print spooler.
//
// A job that cannot be delivered (the command cannot start or ends with a non-zero exit
// code, the file cannot be written) is a device error for the critical-error handler:
// retry delivers it again, ignore drops it, fail reports error 83.

#include "platform/dos/dos.h"

#include <string>
#include <string_view>

namespace pc {

// 1 or 2 when the DOS name (any directory, any extension) names a printer port, else 0.
int PrinterPortOf(std::string_view dos_name);

// Where a port's jobs go: the configured target or the default.
std::string PrinterTarget(int port);

// Starts a job on the port (a job left open is dropped), adds to it, and delivers it.
void OpenPrinter(int port);
void WritePrinter(int port, std::string_view bytes);
DosError ClosePrinter(int port);

// Drops every open job: for tests.
void ResetPrinters();

} // namespace pc
