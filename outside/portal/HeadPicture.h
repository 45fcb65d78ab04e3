#pragma once
// The head pictures the account server names in "UserSetting": a small PNG per account id, a
// pale figure on a colour chosen by the id, made on demand.
#include <cstdint>
#include <string>

namespace mvgb::portal {

/// PNG bytes of the head picture of `uid` (64 x 64 pixels); empty if it cannot be encoded.
std::string HeadPicturePng(int32_t uid);

}  // namespace mvgb::portal
