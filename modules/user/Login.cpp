/*
 * Drives the module's login state through the shared TUserData record. Guest and account logins
 * check the state on the caller's thread and hand the network request to a detached worker, which
 * applies the reply and only then sets the final state. Logout and refresh send their request on
 * the caller's thread. An account login hands the worker a heap TAccountLogin, and the worker owns
 * it only once its thread has started.
 */
#include "Login.h"

#include <memory>
#include <thread>

#include "MachineFacts.h"
#include "UserData.h"
#include "account/AccountReply.h"
#include "account/ServerInterface.h"

namespace mvgb::user {

namespace {

struct TAccountLogin {
  std::string UserName;
  std::string Password;
  MvLoginCompleteFn OnComplete = nullptr;
};

// No intermediate state is set here, so a second GuestLogin is not refused while this worker still
// runs.
void GuestWorker(void*) {
  TUserData& data = UserData();
  const std::string guid = data.MachineGUID();
  const std::string reply = account::RequestGuestLogin(data.Endpoint(), guid);
  const bool ok = data.ApplyAccountReply(reply);
  data.SetLoginState(ok ? lsGuest : lsNone);
}

void AccountWorker(void* argument) {
  std::unique_ptr<TAccountLogin> login(static_cast<TAccountLogin*>(argument));
  TUserData& data = UserData();
  const std::string guid = data.MachineGUID();
  // The password goes as given: the box passes a digest, never the typed text.
  const std::string reply = account::RequestUserLogin(data.Endpoint(), login->UserName, login->Password, guid);
  // The reply is applied in full before the state changes, and the state before the notice.
  const bool ok = data.ApplyAccountReply(reply);
  data.SetLoginState(ok ? lsUser : lsNone);
  if (login->OnComplete) login->OnComplete();
}

}  // namespace

// std::thread throws when no thread can be created, which is caught here. Detaching leaves the
// worker to free its own argument.
bool StartWorker(void (*body)(void*), void* argument) {
  try {
    std::thread(body, argument).detach();
    return true;
  } catch (...) {
    return false;
  }
}

bool StartGuestLogin() {
  TUserData& data = UserData();
  if (data.LoginState() == lsUser) return false;
  if (data.MachineGUID().empty()) return false;
  // Guest accounts are not opened on virtual machines.
  if (MachineIsVirtual()) return false;
  return StartWorker(&GuestWorker, nullptr);
}

bool StartUserLogin(const std::string& userName, const std::string& password, MvLoginCompleteFn onComplete) {
  auto login = std::make_unique<TAccountLogin>();
  login->UserName = userName;
  login->Password = password;
  login->OnComplete = onComplete;
  if (userName.empty() || password.empty()) return false;
  TUserData& data = UserData();
  uint8_t previous = lsNone;
  // Checking and setting state 1 happen under one lock, so two concurrent UserLogin calls cannot
  // both start; the old state is kept for restoring.
  if (!data.BeginAccountLogin(&previous)) return false;
  if (!StartWorker(&AccountWorker, login.get())) {
    data.SetLoginState(previous);  // not started: nothing changed
    return false;
  }
  login.release();  // the worker owns it now
  return true;
}

bool Logout() {
  TUserData& data = UserData();
  account::TUserLogout request(data.Endpoint());
  request.Uid = data.Uid();
  request.SKey = data.SKey();
  const auto reply = account::ParseReply(request.Execute());
  // A body that is not JSON, or a "result" that is false, leaves the state unchanged.
  if (!reply || !account::ReadBool(*reply, "result")) return false;
  data.SetLoginState(lsNone);
  return true;
}

void RefreshUserData() {
  TUserData& data = UserData();
  const uint8_t state = data.LoginState();
  if (state != lsGuest && state != lsUser) return;
  account::TGetUserData request(data.Endpoint());
  request.Uid = data.Uid();
  request.SKey = data.SKey();
  // The result is dropped; a failed reply still records its reason.
  data.ApplyAccountReply(request.Execute());
}

}  // namespace mvgb::user
