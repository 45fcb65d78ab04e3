/*
 * A stream buffer whose get area points straight at the caller's bytes. Reset moves reading to the
 * start, and seekoff and seekpos move the read position anywhere within the bytes held, from 0 up
 * to their size.
 */
#include "http/BytesStreamBuf.h"

namespace mvgb::http {

void TBytesStreamBuf::Reset(std::string_view bytes) {
  // The get area only reads; the cast is what std::streambuf's interface asks for.
  char* first = const_cast<char*>(bytes.data());
  setg(first, first, first + bytes.size());
}

TBytesStreamBuf::pos_type TBytesStreamBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
  // Only an input position exists; a request without the input flag fails with -1.
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  off_type base = 0;
  if (dir == std::ios_base::cur) base = gptr() - eback();
  else if (dir == std::ios_base::end) base = egptr() - eback();
  const off_type target = base + offset;
  // With 10 bytes and the read position at 4, an offset of -6 from cur gives -2 and fails, while
  // +6 gives 10, the end, and succeeds.
  if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

TBytesStreamBuf::pos_type TBytesStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  // An absolute position is an offset from the beginning.
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace mvgb::http
