// rfb-inflater.cpp: one zlib stream, block by block.
#include "rfb/rfb-inflater.h"

#include <algorithm>
#include <cstring>

Inflater::Inflater() {
  memset(&m_stream, 0, sizeof(m_stream));
  inflateInit(&m_stream);
  // The encodings never end their streams, so the stream's Adler-32 check
  // value is never reached: computing it would only cost time.
  inflateValidate(&m_stream, 0);
}

Inflater::~Inflater() { inflateEnd(&m_stream); }

bool Inflater::inflate(TavTermErr& err, TAV::CStringT<char>& sErr) {
  const uint64_t capacity = capacityFor(m_unpackedSize);
  if (capacity > 0xFFFFFFFFull)
    TavAssertFailedLine("Inflater", __LINE__, 0, "avaliableOutput == constrainedValue", 1);
  if (m_inputSize > 0xFFFFFFFFull)
    TavAssertFailedLine("Inflater", __LINE__, 0, "m_inputSize == constrainedValue", 1);
  // The output grows as zlib fills it, up to the capacity: a block's bound
  // is what it may yield, not what is claimed before a byte is inflated.
  uint64_t limit = std::min<uint64_t>(capacity, std::max<uint64_t>(kFirstOutput, m_inputSize * 4));
  if (m_output.size() < limit) m_output.resize(limit);
  limit = std::min<uint64_t>(capacity, m_output.size());
  m_outputSize = 0;
  m_stream.next_in = const_cast<Bytef*>(m_input);
  m_stream.avail_in = static_cast<uInt>(m_inputSize);
  m_stream.next_out = m_output.data();
  m_stream.avail_out = static_cast<uInt>(limit);
  const uLong before = m_stream.total_out;
  int rc;
  for (;;) {
    rc = ::inflate(&m_stream, Z_SYNC_FLUSH);
    const uint64_t produced = m_stream.total_out - before;
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && m_stream.avail_out == 0 && limit < capacity) {
      limit = std::min<uint64_t>(capacity, limit * 2);
      if (m_output.size() < limit) m_output.resize(limit);
      m_stream.next_out = m_output.data() + produced;
      m_stream.avail_out = static_cast<uInt>(limit - produced);
      continue;
    }
    // Asked again after the output ran full, zlib had nothing more.
    if (rc == Z_BUF_ERROR && m_stream.avail_in == 0 && produced > 0) rc = Z_OK;
    break;
  }
  const bool bInputLeft = m_stream.avail_in != 0;
  m_stream.next_in = nullptr;
  m_stream.avail_in = 0;
  // A block whose output does not fit leaves input behind even when zlib
  // made progress: the rest of the stream would be lost, so it fails.
  if (rc == Z_OK && !bInputLeft) {
    m_outputSize = m_stream.total_out - before;
    return true;
  }
  err = TavTErr_Failure;
  switch (rc) {
    case Z_OK: sErr = "Not enough buffer size for data decompression"; break;
    case Z_STREAM_END: sErr = "ZLib stream end"; break;
    case Z_NEED_DICT: sErr = "ZLib need dictionary"; break;
    case Z_MEM_ERROR: sErr = "ZLib memory error"; break;
    case Z_DATA_ERROR: sErr.Format("Zlib data error: %s", m_stream.msg ? m_stream.msg : ""); break;
    case Z_STREAM_ERROR: sErr = "ZLib stream error"; break;
    default:
      if (bInputLeft)
        sErr = "Not enough buffer size for data decompression";
      else
        sErr.Format("Unspecified inflater error: %d", rc);
      break;
  }
  return false;
}
