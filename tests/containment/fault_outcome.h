// How a fault case ends, as fault_case.exe reports it and containment_test
// reads it: the exit codes and the markers of its output.
#pragma once

// A fault that ends the process exits with its exception code instead.
const unsigned ExitEveryCheckHeld = 0;
const unsigned ExitCheckFailed = 1;
const unsigned ExitSetUpFailed = 2;
const unsigned ExitUnknownCase = 3;
const unsigned ExitOtherThreadBlocked = 4;
const unsigned ExitWatchdog = 5;

// The process's top-level exception filter ran.
#define MARK_FILTER "top-level filter:"
// The filter that leaves the exception to the platform's last-chance
// handling ran: only the exit code tells whether the process then ended.
#define MARK_PASSING_FILTER "passing filter:"
// A request that was to end the process came back.
#define MARK_REQUEST_RETURNED "the request returned:"
// The case ran to its end; followed by how its checks went.
#define MARK_CASE_ENDED "case ended:"
#define MARK_EVERY_CHECK_HELD MARK_CASE_ENDED " every check held"
