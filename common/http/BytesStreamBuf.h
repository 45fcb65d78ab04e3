#pragma once
// A read-only stream buffer over bytes held elsewhere, so that a reply body kept as text can be
// read as a stream without a second copy.
#include <streambuf>
#include <string_view>

namespace mvgb::http {

class TBytesStreamBuf : public std::streambuf {
 public:
  /// Reads `bytes` from their start; they must outlive the reading (or the next Reset).
  void Reset(std::string_view bytes);

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

}  // namespace mvgb::http
