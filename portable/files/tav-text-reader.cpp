// tav-text-reader.cpp: `CTavStringReaderDecoder` (tav-text-file.h). Lines
// are read one unit at a time from the stream (the file stream buffers);
// the first line of an automatic reader looks at up to three bytes for a
// byte-order mark before it settles the encoding.
#include <cstring>

#include "portable/core/tav-codepage.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-text-file.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

// Turns a byte stream into UTF-16 lines or single characters. ReadLine picks the route by
// m_encoding: two-byte and enAscii text goes unit by unit through ReadUnitLine, enMBCS and enUtf8
// text is gathered as bytes and converted by ReadByteLine, and enAuto goes through ReadFirstLine,
// which replaces enAuto for the lines after it. ReadChar hands out the characters of a line kept
// in m_sPrefetched, and ReadLine returns the unread rest of that line before it touches the
// stream, so both calls can be mixed.
CTavStringReaderDecoder::CTavStringReaderDecoder(CTavStream* pStream, Encoding encoding)
    : m_pStream(pStream), m_encoding(encoding) {
  m_sPrefetched.Preallocate(100);
}

// Leaves m_encoding alone: an encoding that ReadFirstLine settled stays until it is set anew.
void CTavStringReaderDecoder::Reset() {
  m_nLineCount = 0;
  m_nReadCharPos = 0;
  m_sPrefetched.Empty();
}

bool CTavStringReaderDecoder::ReadUnit(int nBytes, char16_t& ch, bool& bGot, CStr& sMsg) {
  unsigned char b[2] = {0, 0};
  size_t nRead = 0;
  bGot = false;
  if (!m_pStream->Read(b, static_cast<size_t>(nBytes), nRead, sMsg)) return false;
  // A short read is the end of the text, not an error: bGot stays false, and an odd last byte of
  // two-byte text is dropped.
  if (nRead < static_cast<size_t>(nBytes)) return true;
  bGot = true;
  if (nBytes == 1) {
    ch = b[0];
  } else if (m_encoding == enUtf16BE) {
    ch = static_cast<char16_t>((b[0] << 8) | b[1]);
  } else {
    memcpy(&ch, b, 2);  // little-endian, the machine's order here
  }
  return true;
}

// Appends to sLine, so a caller with no earlier part must empty it first.
bool CTavStringReaderDecoder::ReadUnitLine(CWStr& sLine, CStr& sMsg) {
  int nBytes = m_encoding == enAscii ? 1 : 2;
  TAV::CTavArray<char16_t> units;
  units.SetCount(0, 2048);
  bool bLineFeed = false;
  for (;;) {
    char16_t ch = 0;
    bool bGot = false;
    if (!ReadUnit(nBytes, ch, bGot, sMsg)) return false;
    if (!bGot) break;
    if (ch == 10) {
      bLineFeed = true;
      break;
    }
    units.Add(ch);
  }
  size_t n = units.GetCount();
  while (n > 0 && units[n - 1] == 13) --n;
  if (bLineFeed) ++m_nLineCount;
  // Fails only when nothing at all was left; a last line without a line feed is returned but not
  // counted.
  if (!bLineFeed && units.GetCount() == 0 && sLine.IsEmpty()) {
    sMsg = "premature end of file";
    return false;
  }
  sLine += CWStr(units.GetData(), static_cast<int>(n));
  // A carriage return that ended the part read before the mark was seen.
  sLine.TrimRight(u'\r');
  return true;
}

bool CTavStringReaderDecoder::ReadByteLine(CWStr& sLine, CStr& sMsg) {
  m_bytes.SetCount(0, 2048);
  bool bLineFeed = false;
  for (;;) {
    char b = 0;
    size_t nRead = 0;
    if (!m_pStream->Read(&b, 1, nRead, sMsg)) return false;
    if (nRead == 0) break;
    if (b == '\n') {
      bLineFeed = true;
      break;
    }
    // Bytes are converted only once the line is complete, so a multi-byte character reaches the
    // converter whole.
    m_bytes.Add(b);
  }
  if (bLineFeed) ++m_nLineCount;
  if (!bLineFeed && m_bytes.GetCount() == 0) return false;
  size_t n = m_bytes.GetCount();
  while (n > 0 && m_bytes[n - 1] == '\r') --n;
  CWStr sText;
  if (!GfCodePageToUnicode(m_bytes.GetData(), static_cast<int>(n), m_encoding == enMBCS ? 0 : 65001,
                           false, sText, sMsg)) {
    return false;
  }
  sLine = sText;
  return true;
}

bool CTavStringReaderDecoder::ReadFirstLine(CWStr& sLine, CStr& sMsg) {
  m_encoding = enAscii;
  unsigned char b[3];
  int nGot = 0;
  bool bEnded = false;
  for (int i = 0; i < 3; ++i) {
    // Stops after a line feed, as the next byte belongs to the second line.
    if (i > 0 && b[i - 1] == '\n') break;
    size_t nRead = 0;
    if (!m_pStream->Read(&b[i], 1, nRead, sMsg)) return false;
    if (nRead == 0) {
      bEnded = true;
      break;
    }
    ++nGot;
    // Tested at two bytes because a third would already be half of the first character.
    if (nGot == 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
      m_encoding = b[0] == 0xFF ? enUtf16LE : enUtf16BE;
      sLine.Empty();
      return ReadUnitLine(sLine, sMsg);
    }
  }
  if (nGot == 0) return false;
  if (nGot == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    m_encoding = enUtf8;
    return ReadByteLine(sLine, sMsg);
  }
  sLine.Empty();
  for (int i = 0; i < nGot; ++i) {
    if (b[i] == '\n') {
      ++m_nLineCount;
      sLine.TrimRight(u'\r');
      return true;
    }
    sLine += static_cast<char16_t>(b[i]);
  }
  // Otherwise three bytes without a line feed were read, and ReadUnitLine appends the rest: "abcd"
  // is "abc" plus "d".
  if (bEnded) {
    sLine.TrimRight(u'\r');
    return true;
  }
  return ReadUnitLine(sLine, sMsg);
}

bool CTavStringReaderDecoder::ReadLine(CWStr& sLine, CStr& sMsg) {
  if (m_nReadCharPos < m_sPrefetched.GetLength()) {
    sLine = m_sPrefetched.Mid(m_nReadCharPos);
    if (!sLine.IsEmpty() && sLine[sLine.GetLength() - 1] == u'\n') {
      sLine = sLine.Left(sLine.GetLength() - 1);
    }
    m_sPrefetched.Empty();
    m_nReadCharPos = 0;
    ++m_nLineCount;
    return true;
  }
  switch (m_encoding) {
    case enAscii:
    case enUtf16:
    case enUtf16LE:
    case enUtf16BE:
    case enWideChar:
      sLine.Empty();
      return ReadUnitLine(sLine, sMsg);
    case enMBCS:
    case enUtf8:
      return ReadByteLine(sLine, sMsg);
    case enAuto:
      return ReadFirstLine(sLine, sMsg);
  }
  TAV_SOFTASSERT(m_encoding == enAuto);
  return false;
}

bool CTavStringReaderDecoder::ReadChar(char16_t& ch, CStr& sMsg) {
  if (m_nReadCharPos < m_sPrefetched.GetLength()) {
    ch = m_sPrefetched[m_nReadCharPos++];
    return true;
  }
  // Emptied first because ReadLine can fail at the end without writing its output; the old line
  // would then be handed out again.
  m_sPrefetched.Empty();
  if (!ReadLine(m_sPrefetched, sMsg) && !m_pStream->EndOfFile()) return false;
  m_nReadCharPos = 0;
  if (!m_pStream->EndOfFile()) m_sPrefetched += u'\n';
  if (m_sPrefetched.IsEmpty()) return false;
  ch = m_sPrefetched[m_nReadCharPos++];
  return true;
}

// Steps back within the current line only; once ReadLine has emptied m_sPrefetched or ReadChar has
// loaded another line, earlier characters are gone.
void CTavStringReaderDecoder::UnreadChar() {
  TAV_ASSERT(!m_sPrefetched.IsEmpty());
  TAV_ASSERT(m_nReadCharPos > 0);
  if (m_nReadCharPos > 0) --m_nReadCharPos;
}
