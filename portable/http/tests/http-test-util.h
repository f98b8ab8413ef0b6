// http-test-util.h: what several HTTP tests share beside the fixture
// server: gzip data made with zlib directly, so that it does not depend on
// the code under test.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace zemo::test {

// `sData` as one gzip member at compression `nLevel` (0-9). A failure of
// zlib is a test failure.
inline std::string Gzip(const std::string& sData, int nLevel = 9) {
  z_stream zs = {};
  EXPECT_EQ(Z_OK, deflateInit2(&zs, nLevel, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
  // deflateBound covers the gzip header and trailer, so one call finishes.
  std::string sOut(deflateBound(&zs, sData.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sData.data()));
  zs.avail_in = static_cast<uInt>(sData.size());
  zs.next_out = reinterpret_cast<Bytef*>(sOut.data());
  zs.avail_out = static_cast<uInt>(sOut.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
  sOut.resize(zs.total_out);
  deflateEnd(&zs);
  return sOut;
}

}  // namespace zemo::test
