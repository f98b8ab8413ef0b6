// qztp-test-util.h: small helpers of the qztp tests: string conversion,
// reading a record from a text, writing one into a text, and the examples
// of FORMAT.md.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

namespace qztp_test {

inline std::string Std(const TAV::CStringT<char>& s) { return std::string(s, s.GetLength()); }
inline TAV::CStringT<char> Tav(const std::string& s) {
  return TAV::CStringT<char>(s.data(), static_cast<int>(s.size()));
}

struct CReadOutcome {
  bool bOk = false;
  TavTermErr err;
  std::string sMsg;
};

// Reads `rec` from `sText` with its `GetTic`.
template <typename TRecord>
CReadOutcome ReadTic(TRecord& rec, const std::string& sText) {
  TAV::CStringT<char> sData = Tav(sText);
  TavStrStream stream(sData);
  CReadOutcome r;
  TAV::CStringT<char> sMsg;
  stream.Open(true, r.err, sMsg);
  r.bOk = rec.GetTic(stream, r.err, sMsg);
  r.sMsg = Std(sMsg);
  return r;
}

// The text that `rec.PutTic` writes; empty when it fails.
template <typename TRecord>
std::string WriteTic(const TRecord& rec) {
  TAV::CStringT<char> sData;
  TavStrStream stream(sData);
  TavTermErr err;
  TAV::CStringT<char> sMsg;
  stream.Open(false, err, sMsg);
  if (!rec.PutTic(stream, err, sMsg)) return "";
  stream.Close(err, sMsg);
  return Std(sData);
}

// The text of qztp/FORMAT.md (found from this source file's place).
inline std::string FormatDocument() {
  std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "FORMAT.md";
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qztp_test
