#pragma once
// The login state machine: guest and account logins on worker threads, logout and refresh on
// the caller's thread.
#include <string>

#include "contracts/MvUserApi.h"

namespace mvgb::user {

/// GuestLogin: refused in state 3, without a machine identifier and on a virtual machine; else
/// a worker runs a=4, a=5 and sets state 2 or 0.
bool StartGuestLogin();
/// UserLogin: refused for an empty name or password and in state 1; else state 1 and a worker
/// runs a=4, a=1, sets state 3 or 0 and then calls `onComplete`. Texts are UTF-8.
bool StartUserLogin(const std::string& userName, const std::string& password, MvLoginCompleteFn onComplete);
/// UserLogout: a=2; true (and state 0) when the server confirmed.
bool Logout();
/// GetUserData: a=8 in states 2 and 3, reply applied; the state stays as it is.
void RefreshUserData();

/// Starts a detached worker; false when no thread could be started.
bool StartWorker(void (*body)(void*), void* argument);

}  // namespace mvgb::user
