#pragma once
// The installations running on their worker threads. The box waits for them before it ends: an
// installation cut off leaves a half-written game folder behind and no game record, and the user
// would not know which of the two happened.
namespace mvgb::box::RunningInstalls {

/// An installation starts (user-interface thread).
void Started();
/// An installation's answer has been handled (user-interface thread).
void Ended();
/// How many are running.
int Count();
/// Runs the event loop until none runs: the workers hand their answers over on this thread. A
/// notice lets the user end the wait; so does StopWaiting.
void WaitUntilNoneRun();
/// Whether WaitUntilNoneRun is waiting.
bool Waiting();
/// Ends a wait at once (a request to end from the session or a terminal).
void StopWaiting();

}  // namespace mvgb::box::RunningInstalls
