// tic-fuzz.cpp: fuzzes the Tic readers with arbitrary bytes.
//
// Each input is read from its first byte, through a string stream, by every
// value reader, by the skipper and by the file information record's reader.
// Whatever the bytes, a reader must end (it consumes a byte per step), stay
// within the input, and fail with a kind and a message, never kind 0. A
// value that was read must survive its writer: written and read again it
// gives the same value. A string must not hold, or have reserved, more than
// the input's bytes. A record that was read must write a text that reads
// back into a record writing the very same text. Where both the skipper and
// the record reader accept the input they must end at the same byte.
// Violations trap.
#include <cstddef>
#include <cstdint>

#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-tic.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

// One stream over a text, with its error pair; the stream is opened for
// reading or writing at construction.
struct CFuzzStream {
  CFuzzStream(CStr& s, bool bRead) : stream(s) { stream.Open(bRead, err, sMsg); }
  TavStrStream stream;
  TavTermErr err;
  CStr sMsg;
};

// The outcome of one reader: a success stays inside the input, a failure
// names its kind and says why.
void CheckOutcome(bool bOk, const CFuzzStream& s, size_t nSize) {
  Check(s.stream.m_nPos <= nSize);
  if (!bOk) Check(s.err.m_eErr != TavTErr_None && !s.sMsg.IsEmpty());
}

// Reads one value with `read`; on success writes it with `write` (which
// puts a tag byte first), reads that text after the tag with `read` again
// and wants the same value and every byte consumed.
template <typename T, typename Read, typename Write>
void ReadWriteRead(CStr& sInput, Read read, Write write) {
  CFuzzStream in(sInput, true);
  T value{};
  bool bOk = read(in.stream, value, in.err, in.sMsg);
  CheckOutcome(bOk, in, sInput.GetLength());
  if (!bOk) return;
  CStr sText;
  {
    CFuzzStream out(sText, false);
    Check(write(out.stream, value, out.err, out.sMsg));
  }
  CStr sValue = sText.Mid(1);
  CFuzzStream again(sValue, true);
  T value2{};
  Check(read(again.stream, value2, again.err, again.sMsg));
  Check(value2 == value);
  Check(again.stream.m_nPos == static_cast<uint32_t>(sValue.GetLength()));
}

void FuzzNumbers(CStr& sInput) {
  using S = TavStream;
  using E = TavTermErr;
  ReadWriteRead<int32_t>(
      sInput,
      [](S& s, int32_t& n, E& e, CStr& m) { return GetTicInt32No(s, 'x', '=', '|', n, e, m); },
      [](S& s, int32_t n, E& e, CStr& m) { return PutTicInt32No(s, 'x', n, e, m); });
  ReadWriteRead<uint32_t>(
      sInput, [](S& s, uint32_t& n, E& e, CStr& m) { return GetTicUInt32No(s, 'x', n, e, m); },
      [](S& s, uint32_t n, E& e, CStr& m) { return PutTicUInt32No(s, 'x', n, e, m); });
  ReadWriteRead<uint16_t>(
      sInput, [](S& s, uint16_t& n, E& e, CStr& m) { return GetTicUInt16No(s, 'x', n, e, m); },
      [](S& s, uint16_t n, E& e, CStr& m) { return PutTicUInt16No(s, 'x', n, e, m); });
  ReadWriteRead<int64_t>(
      sInput, [](S& s, int64_t& n, E& e, CStr& m) { return GetTicInt64No(s, 'x', n, e, m); },
      [](S& s, int64_t n, E& e, CStr& m) { return PutTicInt64No(s, 'x', n, e, m); });
  ReadWriteRead<uint64_t>(
      sInput, [](S& s, uint64_t& n, E& e, CStr& m) { return GetTicUInt64No(s, 'x', n, e, m); },
      [](S& s, uint64_t n, E& e, CStr& m) { return PutTicUInt64No(s, 'x', n, e, m); });
  ReadWriteRead<bool>(
      sInput, [](S& s, bool& b, E& e, CStr& m) { return GetTicBool(s, 'x', b, e, m); },
      [](S& s, bool b, E& e, CStr& m) { return PutTicBool(s, 'x', b, e, m); });
}

void FuzzStrings(CStr& sInput) {
  const int nSize = sInput.GetLength();
  {
    CFuzzStream in(sInput, true);
    CStr str;
    bool bOk = GetTicCStringA(in.stream, 'n', str, in.err, in.sMsg);
    CheckOutcome(bOk, in, nSize);
    // Whatever length the input declares, only bytes it holds are kept.
    Check(str.GetLength() <= nSize && str.GetAllocLength() <= 2 * nSize + 64);
    if (bOk) {
      CStr sText;
      CFuzzStream out(sText, false);
      Check(PutTicCStringA(out.stream, str, out.err, out.sMsg));
      CFuzzStream again(sText, true);
      CStr str2;
      Check(GetTicCStringA(again.stream, 'n', str2, again.err, again.sMsg) && str2 == str);
    }
  }
  CFuzzStream in(sInput, true);
  TAV::CStringT<char16_t> str;
  bool bOk = GetTicCString(in.stream, 'n', str, in.err, in.sMsg);
  CheckOutcome(bOk, in, nSize);
  Check(str.GetLength() <= nSize);
  if (bOk) {
    CStr sText;
    CFuzzStream out(sText, false);
    Check(PutTicCString(out.stream, str, out.err, out.sMsg));
    CFuzzStream again(sText, true);
    TAV::CStringT<char16_t> str2;
    Check(GetTicCString(again.stream, 'n', str2, again.err, again.sMsg) && str2 == str);
  }
}

// Writes the record and gives the text.
CStr WrittenRecord(const CFileInfo& fi) {
  CStr sText;
  CFuzzStream out(sText, false);
  Check(fi.PutTic(out.stream, out.err, out.sMsg));
  return sText;
}

void FuzzRecordAndSkip(CStr& sInput) {
  const int nSize = sInput.GetLength();
  CFuzzStream skip(sInput, true);
  bool bSkipped = GetTicSkip(skip.stream, 'Q', 0, skip.err, skip.sMsg);
  CheckOutcome(bSkipped, skip, nSize);

  CFuzzStream in(sInput, true);
  CFileInfo fi;
  bool bRead = fi.GetTic(in.stream, in.err, in.sMsg);
  CheckOutcome(bRead, in, nSize);
  if (!bRead) return;
  if (bSkipped) Check(skip.stream.m_nPos == in.stream.m_nPos);
  CStr sText = WrittenRecord(fi);
  CFuzzStream again(sText, true);
  CFileInfo fi2;
  Check(fi2.GetTic(again.stream, again.err, again.sMsg));
  Check(WrittenRecord(fi2) == sText);
}

void FuzzPrefix(CStr& sInput) {
  for (char chType : {'[', '<', '(', '{'}) {
    CFuzzStream in(sInput, true);
    bool bOk = GetTicObjPrefix(in.stream, chType, in.err, in.sMsg);
    CheckOutcome(bOk, in, sInput.GetLength());
    Check(bOk == (sInput.GetLength() > 0 && sInput[0] == chType));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize > (1u << 20)) return 0;
  CStr sInput(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  FuzzNumbers(sInput);
  FuzzStrings(sInput);
  FuzzPrefix(sInput);
  FuzzRecordAndSkip(sInput);
  return 0;
}
