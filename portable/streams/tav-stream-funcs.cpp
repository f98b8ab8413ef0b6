// tav-stream-funcs.cpp: the byte-level functions that read or write through
// any stream: repeated bytes, skipping and gathering by byte sets, decimal
// digits and lines.

#include "portable/streams/tav-stream.h"

#include <cstring>

#include "portable/streams/tav-stream-internal.h"

namespace {

// Whether `ch` is one of the characters of `pszSet`. strchr alone would
// also find a NUL byte (the set's terminator); each caller decides how a
// NUL byte counts.
bool InSet(const char* pszSet, unsigned char ch) {
  return ch != 0 && strchr(pszSet, ch) != nullptr;
}

}  // namespace

bool TavStreamWriteByte(TavStream& stream, unsigned char ch, int nCount, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  for (int i = 0; i < nCount; i++) {
    if (!stream.PutChar(ch, err, sErr)) return false;
  }
  return true;
}

bool TavStreamSkipToOneOf(TavStream& stream, const char* pszSet, unsigned char& ch, TavTermErr& err,
                          TAV::CStringT<char>& sErr) {
  do {
    if (!stream.GetChar(ch, err, sErr)) return false;
  } while (!InSet(pszSet, ch));
  return true;
}

bool TavStreamSkipToNotOneOf(TavStream& stream, const char* pszSet, unsigned char& ch,
                             TavTermErr& err, TAV::CStringT<char>& sErr) {
  do {
    if (!stream.GetChar(ch, err, sErr)) return false;
  } while (InSet(pszSet, ch));
  return true;
}

bool TavStreamReadToOneOf(TavStream& stream, const char* pszSet, TAV::CStringT<char>& str,
                          unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  str.Empty();
  for (;;) {
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == 0 || InSet(pszSet, ch)) return true;
    str.AppendChar(static_cast<char>(ch));
  }
}

bool TavStreamReadToNotOneOf(TavStream& stream, const char* pszSet, TAV::CStringT<char>& str,
                             unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  str.Empty();
  for (;;) {
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (!InSet(pszSet, ch)) return true;
    str.AppendChar(static_cast<char>(ch));
  }
}

bool TavStreamReadDecDigits(TavStream& stream, TAV::CStringT<char>& str, TavTermErr& err,
                            TAV::CStringT<char>& sErr) {
  str.Empty();
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch < '0' || ch > '9') return stream.UnGetChar(ch, err, sErr);
    str.AppendChar(static_cast<char>(ch));
  }
}

bool TavStreamReadLine(TavStream& stream, TAV::CStringT<char>& line, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  line.Empty();
  if (stream.IsEof()) return TavStreamFail(err, sErr, TavTErr_EndOfData, "End of stream");
  unsigned char ch;
  for (;;) {
    if (!stream.GetChar(ch, err, sErr)) break;
    if (ch == '\n') return true;
    if (ch != '\r') {
      line.AppendChar(static_cast<char>(ch));
      continue;
    }
    if (!stream.GetChar(ch, err, sErr)) break;
    if (ch == '\n') return true;
    return stream.UnGetChar(ch, err, sErr);
  }
  // The stream ended (or failed): a last line without its end still counts.
  return err == TavTErr_EndOfData && !line.IsEmpty();
}

bool TavStreamReadChunk(TavStream& in, unsigned char* p, unsigned int nMax, unsigned int& nGot,
                        bool& bEnded, TAV::CStringT<char>& sTemp, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  nGot = 0;
  bEnded = false;
  bool bAll = in.GetStr(sTemp, nMax, err, sErr);
  if (!bAll && err != TavTErr_EndOfData) return false;
  nGot = static_cast<unsigned int>(sTemp.GetLength());
  memcpy(p, sTemp.GetRawString(), nGot);
  if (bAll) return true;
  // The end came first. A stream that consumed nothing then (the string
  // stream) still holds its last bytes: they come one by one.
  while (nGot < nMax) {
    if (!in.GetChar(p[nGot], err, sErr)) {
      if (err != TavTErr_EndOfData || nGot == 0) return false;
      bEnded = true;
      return true;
    }
    nGot++;
  }
  return true;
}
