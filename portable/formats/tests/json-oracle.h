// json-oracle.h: jq as an independent judge of JSON texts in the tests.
//
// `JqCanonical` runs `jq -S -c .` over a text and gives jq's canonical form
// (sorted keys, compact), or "<jq refused>" when jq does not accept it. Two
// texts that mean the same JSON have the same canonical form.
#pragma once

#include <string>

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

inline std::string JqCanonical(const std::string& sText, const std::string& sFilter = ".") {
  CTempDir dir;
  dir.Write("in.json", sText);
  if (!RunToEnd({"jq", "-S", "-c", sFilter, dir.File("in.json")}, dir.File("out.json"))) {
    return "<jq refused>";
  }
  std::string s = dir.Read("out.json");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace zemo::test
