// tix-fake-stream.h: the stream and string helpers of the Tix tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "portable/streams/tav-stream.h"

namespace tixtest {

using TAV::CStringT;

inline std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }
inline CStringT<char> Tav(const std::string& s) {
  return CStringT<char>(s.data(), static_cast<int>(s.size()));
}

// A stream over a text whose end and write limit the test chooses: at the
// end of the data reads fail with `eEndErr` and `sEndMsg`, and `IsEof`
// answers `bReportsEof`; writes fail with kind 10 once `nWriteRoom` bytes
// have been taken.
class CFakeStream : public TavStream {
 public:
  explicit CFakeStream(std::string sData = "") : m_sData(std::move(sData)) {}

  bool GetChar(unsigned char& ch, TavTermErr& err, CStringT<char>& sErr) override {
    if (TakeLookAhead(ch)) return true;
    if (m_nNext >= m_sData.size()) {
      err = eEndErr;
      sErr = sEndMsg.c_str();
      return false;
    }
    ch = static_cast<unsigned char>(m_sData[m_nNext++]);
    m_nPos++;
    if (ch == '\n') m_nLine++;
    return true;
  }
  bool IsEof() const override { return bReportsEof && m_nNext >= m_sData.size(); }
  bool PutChar(unsigned char ch, TavTermErr& err, CStringT<char>& sErr) override {
    if (m_sWritten.size() >= nWriteRoom) {
      err = static_cast<TavErrType>(10);
      sErr = "disk full";
      return false;
    }
    m_sWritten.push_back(static_cast<char>(ch));
    return true;
  }
  bool Close(TavTermErr&, CStringT<char>&) override { return true; }

  TavErrType eEndErr = TavTErr_EndOfData;
  std::string sEndMsg = "GetChar: end of string";
  bool bReportsEof = true;
  size_t nWriteRoom = SIZE_MAX;
  std::string m_sWritten;

 private:
  std::string m_sData;
  size_t m_nNext = 0;
};

}  // namespace tixtest
