#pragma once
// Ending on request: the desktop session (logging out, shutting down) and terminals ask a program
// to end with SIGTERM, SIGHUP or SIGINT, whose default action ends the process at once, without
// its shutdown (downloads stopped and saved, windows and their endpoints removed).

namespace mvgb::os {

/// Catches SIGTERM, SIGHUP and SIGINT: each writes one byte into a pipe whose reading end is
/// returned, so that a program's event loop can watch it and end the normal way. -1 (with the
/// signals left as they were) when the pipe or a handler cannot be set up. Call it once, from the
/// main thread; the descriptor stays open for the life of the process.
int CatchTerminationSignals();

}  // namespace mvgb::os
