// style-path.h: selector paths for looking rules up in a toolkit style
// sheet from the markup tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "ui/core/tav-ui-style-sheet.h"

namespace zemo::test {

using CSelector = CTavUIStyleSheetBase::CSelector;

// A selector path: levels of blank-separated classes; ":h" adds a state.
inline std::shared_ptr<CSelector> Path(std::initializer_list<const char*> levels) {
  auto sp = std::make_shared<CSelector>();
  sp->AddTail(TAV::CStringT<char>(kTavUIRootClass));
  bool bFirst = true;
  for (const char* pszLevel : levels) {
    if (!bFirst) sp->AddTail(TAV::CStringT<char>(kTavUILevelSeparator));
    bFirst = false;
    std::string s(pszLevel);
    for (size_t i = 0; i < s.size();) {
      size_t j = s.find(' ', i);
      if (j == std::string::npos) j = s.size();
      std::string item = s.substr(i, j - i);
      if (!item.empty() && item[0] == ':') {
        sp->AddTail(CTavUIStyleSheetBase::MakePseudoClass(item[1]));
      } else if (!item.empty()) {
        sp->AddTail(TAV::CStringT<char>(item.c_str()));
      }
      i = j + 1;
    }
  }
  return sp;
}

}  // namespace zemo::test
