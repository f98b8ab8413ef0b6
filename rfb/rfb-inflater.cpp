// rfb-inflater.cpp: one zlib stream, block by block.
#include "rfb/rfb-inflater.h"

#include <cstring>

Inflater::Inflater() {
  memset(&m_stream, 0, sizeof(m_stream));
  inflateInit(&m_stream);
}

Inflater::~Inflater() { inflateEnd(&m_stream); }

bool Inflater::inflate(TavTermErr& err, TAV::CStringT<char>& sErr) {
  const uint64_t capacity = capacityFor(m_unpackedSize);
  if (capacity > 0xFFFFFFFFull)
    TavAssertFailedLine("Inflater", __LINE__, 0, "avaliableOutput == constrainedValue", 1);
  if (m_inputSize > 0xFFFFFFFFull)
    TavAssertFailedLine("Inflater", __LINE__, 0, "m_inputSize == constrainedValue", 1);
  m_output.assign(capacity, 0);
  m_outputSize = 0;
  m_stream.next_in = const_cast<Bytef*>(m_input);
  m_stream.avail_in = static_cast<uInt>(m_inputSize);
  m_stream.next_out = m_output.data();
  m_stream.avail_out = static_cast<uInt>(capacity);
  const uLong before = m_stream.total_out;
  const int rc = ::inflate(&m_stream, Z_SYNC_FLUSH);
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
