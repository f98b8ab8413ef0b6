// tav-tix-token.cpp: the Tix tokenizer.
//
// Every Tix reader takes its input through `QzGetTixToken`, one byte at a
// time from the stream. A token's bytes are collected straight into the
// caller's string, whose room is reserved once for the largest token of
// its kind and trimmed when the token ends, so a token costs one
// allocation however long it is.

#include "portable/formats/tav-tix.h"

namespace {

using TAV::CStringT;

// Room reserved for a quoted token; its limit is checked before each byte
// is read, so the room always holds one more than the limit.
constexpr int kQuotedRoom = kTixMaxQuotedToken + 3;
constexpr int kBareRoom = kTixMaxBareToken + 1;

// The error kind when a buffer cannot be had.
constexpr TavErrType kTixErr_NoMemory = static_cast<TavErrType>(11);

// The token under construction, written into the caller's string. `Finish`
// gives the string its length; the destructor finishes an unfinished one,
// so every path leaves a valid string behind.
class CTokenBuffer {
 public:
  explicit CTokenBuffer(CStringT<char>& sToken) : m_sToken(sToken) {}
  ~CTokenBuffer() { Finish(); }
  CTokenBuffer(const CTokenBuffer&) = delete;
  CTokenBuffer& operator=(const CTokenBuffer&) = delete;

  bool Reserve(int nRoom) {
    m_sToken.Empty();
    m_pch = m_sToken.GetBuffer(nRoom);
    return m_pch != nullptr;
  }
  void Add(unsigned char ch) { m_pch[m_nCount++] = static_cast<char>(ch); }
  int Count() const { return m_nCount; }
  // The token string; complete only after `Finish`.
  const CStringT<char>& Token() const { return m_sToken; }
  void Finish() {
    if (m_pch == nullptr) return;
    m_pch = nullptr;
    m_sToken.ReleaseBufferSetLength(m_nCount);
    m_sToken.FreeExtra();
  }

 private:
  CStringT<char>& m_sToken;
  char* m_pch = nullptr;
  int m_nCount = 0;
};

// Kind 6 and `pszPrefix` followed by the bytes collected so far.
bool FailWithBytes(CTokenBuffer& buf, const char* pszPrefix, TavTermErr& err,
                   CStringT<char>& sErr) {
  buf.Finish();
  sErr = pszPrefix;
  sErr += buf.Token();
  err = TavTErr_Failure;
  return false;
}

bool FailMemory(TavTermErr& err, CStringT<char>& sErr) {
  err = kTixErr_NoMemory;
  sErr = "QzGetTixToken: memory full";
  return false;
}

bool IsTixBlank(unsigned char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// Reads past blanks and comments; `ch` is then the first byte of a token.
bool SkipBlanksAndComments(TavStream& stream, unsigned char& ch, TavTermErr& err,
                           CStringT<char>& sErr) {
  for (;;) {
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (IsTixBlank(ch)) continue;
    if (ch != '#') return true;
    do {
      if (!stream.GetChar(ch, err, sErr)) return false;
    } while (ch != '\n');
  }
}

// The decimal escape after its first digit, up to and including ";": adds
// the code's byte (the number modulo 256).
bool ReadDecimalEscape(TavStream& stream, unsigned char chFirst, CTokenBuffer& buf, TavTermErr& err,
                       CStringT<char>& sErr) {
  unsigned char nCode = static_cast<unsigned char>(chFirst - '0');
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ';') break;
    if (ch < '0' || ch > '9') {
      return FailWithBytes(buf, "bad num seq after backslash: ", err, sErr);
    }
    nCode = static_cast<unsigned char>(nCode * 10 + (ch - '0'));
  }
  buf.Add(nCode);
  return true;
}

// The byte after a backslash and what it stands for.
bool ReadEscape(TavStream& stream, CTokenBuffer& buf, TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  switch (ch) {
    case 'n':
    case '\n':
      buf.Add('\n');
      return true;
    case '\\':
    case '"':
      buf.Add(ch);
      return true;
    default:
      if (ch >= '0' && ch <= '9') return ReadDecimalEscape(stream, ch, buf, err, sErr);
      return FailWithBytes(buf, "bad seq after backslash: ", err, sErr);
  }
}

// The rest of a quoted token after its opening quote.
bool ReadQuoted(TavStream& stream, CStringT<char>& sToken, TavTermErr& err, CStringT<char>& sErr) {
  CTokenBuffer buf(sToken);
  if (!buf.Reserve(kQuotedRoom)) return FailMemory(err, sErr);
  for (;;) {
    if (buf.Count() > kTixMaxQuotedToken) {
      buf.Finish();
      err = TavTErr_Failure;
      sErr.Format("string too long: %d", sToken.GetLength());
      return false;
    }
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == '"') return true;
    if (ch == '\n') return FailWithBytes(buf, "string terminated by newline: ", err, sErr);
    if (ch == '\\') {
      if (!ReadEscape(stream, buf, err, sErr)) return false;
    } else {
      buf.Add(ch);
    }
  }
}

// The rest of a bare token after its first byte. The end of the data ends
// the token: a file whose last token has no line end after it reads, from
// any stream.
bool ReadBare(TavStream& stream, unsigned char chFirst, CStringT<char>& sToken, TavTermErr& err,
              CStringT<char>& sErr) {
  CTokenBuffer buf(sToken);
  if (!buf.Reserve(kBareRoom)) return FailMemory(err, sErr);
  buf.Add(chFirst);
  for (;;) {
    unsigned char ch;
    TavTermErr errRead;
    CStringT<char> sReadErr;
    if (!stream.GetChar(ch, errRead, sReadErr)) {
      if (stream.IsEof() || errRead == TavTErr_EndOfData) return true;
      err = errRead;
      sErr = sReadErr;
      return false;
    }
    if (ch == ' ' || ch == '\n') return true;
    if (ch == '\r') continue;
    if (buf.Count() >= kTixMaxBareToken) {
      return FailWithBytes(buf, "token too long: ", err, sErr);
    }
    buf.Add(ch);
  }
}

}  // namespace

bool QzGetTixToken(TavStream& stream, TAV::CStringT<char>& sToken, bool& bQuoted, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  bQuoted = false;
  unsigned char ch;
  if (!SkipBlanksAndComments(stream, ch, err, sErr)) return false;
  if (ch == '"') {
    bQuoted = true;
    return ReadQuoted(stream, sToken, err, sErr);
  }
  return ReadBare(stream, ch, sToken, err, sErr);
}
