// rfb-inflater.h: `Inflater`, one zlib inflate stream that lives as long
// as the object, fed one compressed block at a time (the stream state and
// dictionary carry over). Each block may yield at most its unpacked size
// plus 1% plus 1024 bytes; more is an error. The end of the zlib stream is
// an error too: the encodings never end their streams. One thread.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class Inflater {
 public:
  Inflater();
  virtual ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void setUnpackedSize(uint64_t n) { m_unpackedSize = n; }
  // The bytes stay the caller's and must live until `inflate` returns.
  void setInput(const uint8_t* p, uint64_t n) {
    m_input = p;
    m_inputSize = n;
  }
  bool inflate(TavTermErr& err, TAV::CStringT<char>& sErr);
  const uint8_t* getOutput() const { return m_output.data(); }
  uint64_t getOutputSize() const { return m_outputSize; }
  // The output capacity for an unpacked size.
  static uint64_t capacityFor(uint64_t nUnpacked) { return nUnpacked + nUnpacked / 100 + 1024; }
  // The output buffer's first size for a block (it grows up to the capacity).
  static constexpr uint64_t kFirstOutput = 65536;

 private:
  const uint8_t* m_input = nullptr;
  uint64_t m_inputSize = 0;
  std::vector<uint8_t> m_output;
  uint64_t m_outputSize = 0;
  z_stream m_stream;
  uint64_t m_unpackedSize = 0;
};
