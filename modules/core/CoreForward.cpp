// The apis that forward a page request to the running box over the page API channel.
#include <stdexcept>

#include "CoreHandlers.h"
#include "channel/PageApiChannel.h"
#include "channel/ReplyAreaPool.h"

namespace mvgb::core {

text::Json TCoreForward::BuildRequest(const std::string& argument) const {
  std::optional<text::Json> request = text::ParseJson(argument);
  if (!request || !request->is_object()) throw std::invalid_argument("argument is not a JSON object");
  // The api decides the request name, whatever the caller put there.
  (*request)["apiName"] = FApiName;
  return std::move(*request);
}

std::string TCoreForward::Execute(const std::string& argument) {
  text::Json reply = module::NewReply();
  const std::optional<os::WindowHandle> box = channel::FindBoxWindow();
  if (!box) {
    module::SetError(reply, module::ERR_BOX_NOT_RUNNING);
    return module::WriteReply(reply);
  }
  try {
    channel::SendToBox(*box, text::WriteCompact(BuildRequest(argument)));
  } catch (...) {
    return module::WriteReply(reply);  // "result" false and nothing else
  }
  // There is no reply channel for these requests: handed over is done.
  reply["result"] = true;
  return module::WriteReply(reply);
}

text::Json TCoreDbChanged::BuildRequest(const std::string&) const {
  text::Json request = text::Json::object();
  request["apiName"] = FApiName;
  return request;
}

std::string TCoreDownloadTask::Execute(const std::string&) {
  text::Json reply = module::NewReply();
  const std::optional<os::WindowHandle> box = channel::FindBoxWindow();
  if (!box) {
    module::SetError(reply, module::ERR_BOX_NOT_RUNNING);
    return module::WriteReply(reply);
  }
  try {
    // The area exists before the request names it, under a name no other caller holds.
    channel::TLentReplyArea area = channel::LendReplyArea();
    if (!area) return module::WriteReply(reply);
    text::Json request = text::Json::object();
    request["apiName"] = "DownloadTask";
    request["shareName"] = area->Name();
    channel::SendToBox(*box, text::WriteCompact(request));
    // The box's reply, returned unchanged (empty when it wrote nothing).
    return area->ReadText();
  } catch (...) {
    return module::WriteReply(reply);  // "result" false and nothing else
  }
}

}  // namespace mvgb::core
