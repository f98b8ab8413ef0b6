// tav-text-writer.cpp: `CTavStringWriterEncoder` and the two text files
// (tav-text-file.h). The byte-order mark is owed from creation (or
// `Reset`) until the first text or line end is written.
#include <cstring>

#include "portable/core/tav-codepage.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-text-file.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;
using Enc = CTavStringReaderDecoder;

// Encodes UTF-16 text for a stream, and opens the files that reader and writer work on. WriteLine
// sends the text through WriteString and then the line end through WriteNewLine, which uses
// WriteAsciiChar so that each character gets the width of the encoding. Where the encoding has a
// mark, WriteMark runs before the bytes, and m_bMarkDone keeps it from being written twice.
// WriteMBCS and WriteMBCSLine take a code page from the caller and, called directly, neither look
// at m_encoding nor write a mark.
CTavStringWriterEncoder::CTavStringWriterEncoder(CTavStream* pStream, Encoding encoding)
    : m_pStream(pStream), m_encoding(encoding) {}

bool CTavStringWriterEncoder::WriteMark(CStr& sMsg) {
  if (m_bMarkDone) return true;
  static const unsigned char kLE[] = {0xFF, 0xFE}, kBE[] = {0xFE, 0xFF}, k8[] = {0xEF, 0xBB, 0xBF};
  const unsigned char* p = nullptr;
  size_t n = 0;
  switch (m_encoding) {
    case Enc::enUtf16LE:
      p = kLE, n = 2;
      break;
    case Enc::enUtf16BE:
      p = kBE, n = 2;
      break;
    case Enc::enUtf8:
      p = k8, n = 3;
      break;
    // enUtf16 ends here too, so text in the machine's order starts without a mark.
    default:
      return true;  // no mark in the other encodings
  }
  if (!m_pStream->Write(p, n, sMsg)) return false;
  // Set only after the write succeeded, so a failed mark is tried again with the next text.
  m_bMarkDone = true;
  return true;
}

bool CTavStringWriterEncoder::WriteMBCS(const CWStr& s, unsigned int nCodePage, CStr& sMsg) {
  CStr sBytes = GfUnicodeToCodePage(s, nCodePage);
  return m_pStream->Write(sBytes.GetRawString(), static_cast<size_t>(sBytes.GetLength()), sMsg);
}

bool CTavStringWriterEncoder::WriteMBCSLine(const CWStr& s, unsigned int nCodePage, CStr& sMsg) {
  if (!WriteMBCS(s, nCodePage, sMsg)) return false;
  if (!s.IsEmpty() && s[s.GetLength() - 1] == u'\n') return true;
  // The line end goes out as plain bytes, whatever m_encoding says.
  return m_pStream->Write(m_pszNewLine, strlen(m_pszNewLine), sMsg);
}

bool CTavStringWriterEncoder::WriteString(const CWStr& s, CStr& sMsg) {
  switch (m_encoding) {
    case Enc::enAscii: {
      CStr sBytes = GfTruncateUnicodeToChar(s);
      return m_pStream->Write(sBytes.GetRawString(), static_cast<size_t>(sBytes.GetLength()), sMsg);
    }
    case Enc::enMBCS:
      return WriteMBCS(s, 0, sMsg);
    case Enc::enUtf16LE:
    case Enc::enUtf16: {
      if (!WriteMark(sMsg)) return false;
      CWStr sUnits = m_encoding == Enc::enUtf16LE ? TavUnicodeToUtf16LE(s) : TavUnicodeToUtf16(s);
      // The length counts units, the stream wants bytes: "ab" is written as 4.
      return m_pStream->Write(sUnits.GetRawString(), static_cast<size_t>(sUnits.GetLength()) * 2,
                              sMsg);
    }
    case Enc::enUtf8:
      return WriteMark(sMsg) && WriteMBCS(s, 65001, sMsg);
    case Enc::enUtf16BE:
      TAV_ASSERT(m_encoding != Enc::enUtf16BE);
      return false;
    default:
      TAV_SOFTASSERT(m_encoding != Enc::enAuto && m_encoding != Enc::enWideChar);
      return false;
  }
}

bool CTavStringWriterEncoder::WriteAsciiChar(char ch, CStr& sMsg) {
  unsigned char b[2] = {static_cast<unsigned char>(ch), 0};
  switch (m_encoding) {
    case Enc::enUtf16LE:
    case Enc::enUtf16:  // the machine's order is little-endian here
      return WriteMark(sMsg) && m_pStream->Write(b, 2, sMsg);
    case Enc::enUtf16BE:
      // The character moves to the second byte before the first is cleared: '\n' becomes 00 0A.
      b[1] = b[0];
      b[0] = 0;
      return WriteMark(sMsg) && m_pStream->Write(b, 2, sMsg);
    case Enc::enUtf8:
      return WriteMark(sMsg) && m_pStream->Write(b, 1, sMsg);
    default:
      return m_pStream->Write(b, 1, sMsg);
  }
}

// s is the text just written; only its last character matters, so "a\n" gets no second line end.
// At most two characters of m_pszNewLine are sent.
bool CTavStringWriterEncoder::WriteNewLine(const CWStr& s, CStr& sMsg) {
  if (!s.IsEmpty() && s[s.GetLength() - 1] == u'\n') return true;
  for (int i = 0; i < 2 && m_pszNewLine[i] != 0; ++i) {
    if (!WriteAsciiChar(m_pszNewLine[i], sMsg)) return false;
  }
  return true;
}

bool CTavStringWriterEncoder::WriteLine(const CWStr& s, CStr& sMsg) {
  if (!WriteString(s, sMsg)) return false;
  return WriteNewLine(s, sMsg);
}

void CTavStringWriterEncoder::CloseStream() {
  CStr sIgnored;
  m_pStream->Close(sIgnored);
}

bool CTavInputTextFile::OpenTextFile(const CWStr& sPath, Encoding encoding, CStr& sMsg) {
  if (!OpenForRead(sPath, sMsg)) return false;
  // Set for every file because Reset keeps the encoding, and an automatic reader holds the one
  // found in its last file.
  SetEncoding(encoding);
  Reset();
  return true;
}

bool CTavOutputTextFile::CreateTextFile(const CWStr& sPath, Encoding encoding, CStr& sMsg) {
  // A failed creation returns before the encoding and the state of the writer change.
  if (!CreateOrRewrite(sPath, sMsg)) return false;
  SetEncoding(encoding);
  Reset();
  return true;
}
