// standin-form.h: the fields of a form body ("a=1&b=2") as the stand-in
// servers read them, decoded, in a standard map.
#pragma once

#include <map>
#include <string>

#include "portable/formats/tav-url.h"

namespace zemo::test {

inline std::map<std::string, std::string> StandinFormFields(const TAV::CStringT<char>& sBody) {
  TavFormDataMap form;
  TavTermErr e;
  TAV::CStringT<char> sWhy;
  ParseFormData(sBody, form, e, sWhy);
  std::map<std::string, std::string> out;
  for (__POSITION* pos = form.GetStartPosition(); pos != nullptr;) {
    TAV::CStringT<char> sKey, sValue;
    form.GetNextAssoc(pos, sKey, sValue);
    out[std::string(sKey.GetRawString(), sKey.GetLength())] =
        std::string(sValue.GetRawString(), sValue.GetLength());
  }
  return out;
}

}  // namespace zemo::test
