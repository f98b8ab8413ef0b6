// zm-sys-helpers.cpp: small system helpers (zm-sys-helpers.h).
#include "platform/zm-sys-helpers.h"

#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-os-info.h"

using WStr = TAV::CStringT<char16_t>;

namespace QZProcessInfoAdditions {

WStr cpuType() {
  utsname u{};
  if (uname(&u) != 0 || u.machine[0] == 0) return WStr(u"Unknown");
  return GfUtf8ToUnicode(u.machine);
}

WStr systemVersion() {
  TAV::CStringT<char> s;
  s.Format("%i.%i.%i", static_cast<int>(g_osver[0]), static_cast<int>(g_osver[1]),
           static_cast<int>(g_osver[2]));
  return GfUtf8ToUnicode(s.GetRawString());
}

WStr machineModel() {
  FILE* f = fopen("/sys/class/dmi/id/product_name", "re");
  if (f == nullptr) return WStr();
  char buf[256] = {};
  const bool bRead = fgets(buf, sizeof buf, f) != nullptr;
  fclose(f);
  if (!bRead) return WStr();
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return GfUtf8ToUnicode(s.c_str());
}

}  // namespace QZProcessInfoAdditions

namespace Escaping {

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsAsciiAlnum(unsigned c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Every unit of `s` in `from` replaced by the unit at the same place of
// `to` (a "\0" there drops it).
WStr Map(const WStr& s, const char16_t* from, const char16_t* to) {
  std::u16string out;
  for (int i = 0; i < s.GetLength(); i++) {
    const char16_t c = s[i];
    const char16_t* p = std::char_traits<char16_t>::find(from, std::char_traits<char16_t>::length(from), c);
    if (p == nullptr) {
      out += c;
    } else if (to[p - from] != 0) {
      out += to[p - from];
    }
  }
  return WStr(out.data(), static_cast<int>(out.size()));
}

}  // namespace

WStr stringByAddingPercentEscape(const WStr& s) {
  static const char kHex[] = "0123456789ABCDEF";
  static const std::string kAllowed = "-._~!$&'()*+,;=:@/?";
  const TAV::CStringT<char> u8 = GfUnicodeToUtf8(s);
  std::u16string out;
  for (int i = 0; i < u8.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(u8[i]);
    if (IsAsciiAlnum(c) || (c != 0 && kAllowed.find(char(c)) != std::string::npos)) {
      out += char16_t(c);
    } else {
      out += u'%';
      out += char16_t(kHex[c >> 4]);
      out += char16_t(kHex[c & 15]);
    }
  }
  return WStr(out.data(), static_cast<int>(out.size()));
}

std::optional<WStr> stringByReplacingPercentEscape(const WStr& s) {
  std::string bytes;
  for (int i = 0; i < s.GetLength(); i++) {
    if (s[i] != u'%') {
      // The whole run up to the next escape at once, so that a surrogate
      // pair (an emoji) is converted as one character.
      int j = i;
      while (j < s.GetLength() && s[j] != u'%') j++;
      const TAV::CStringT<char> u8 = GfUnicodeToUtf8(s.Mid(i, j - i));
      bytes.append(u8.GetRawString(), size_t(u8.GetLength()));
      i = j - 1;
      continue;
    }
    if (i + 2 >= s.GetLength()) return std::nullopt;
    const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += char(hi * 16 + lo);
    i += 2;
  }
  WStr out;
  TAV::CStringT<char> sErr;
  if (!bytes.empty() &&
      !GfUtf8ToUnicode(bytes.data(), static_cast<int>(bytes.size()), out, sErr)) {
    return std::nullopt;
  }
  return out;
}

bool isBase64Data(const WStr& s) {
  if (s.IsEmpty()) return false;
  for (int i = 0; i < s.GetLength(); i++) {
    const char16_t c = s[i];
    if (!(c < 0x80 && IsAsciiAlnum(c)) && c != u'+' && c != u'/' && c != u'-' && c != u'_' &&
        c != u'=') {
      return false;
    }
  }
  return true;
}

WStr stringByAddingBase64URLEscape(const WStr& s) { return Map(s, u"+/=", u"-_\0"); }

WStr stringByRemovingBase64URLEscape(const WStr& s) {
  WStr out = Map(s, u"-_", u"+/");
  while (out.GetLength() % 4 != 0) out += u'=';
  return out;
}

}  // namespace Escaping

// --- Formatters

std::optional<TAV::CStringT<char16_t>> TavFormatterBase::stringForObjectValue(
    const std::any& object) const {
  if (const WStr* p = std::any_cast<WStr>(&object)) return *p;
  return std::nullopt;
}

bool TavFormatterBase::getObjectValue(std::any* pObject, const WStr& sText, WStr*) const {
  if (pObject != nullptr) *pObject = sText;
  return true;
}

bool TavFormatterBase::isPartialStringValid(const WStr* pPartial, WStr*) const {
  return pPartial != nullptr;
}

bool TavLoginFormatter::isPartialStringValid(const WStr* pPartial, WStr* pErrorDescription) const {
  if (pPartial == nullptr) return false;
  for (int i = 0; i < pPartial->GetLength(); i++) {
    const char16_t c = (*pPartial)[i];
    const bool bOk = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                     (c >= u'0' && c <= u'9') || c == u'_';
    if (!bOk) {
      if (pErrorDescription != nullptr) *pErrorDescription = u"Invalid character";
      return false;
    }
  }
  return true;
}

// --- Delayed removal

CDelayedRemover g_delayedRemover;

void CDelayedRemover::removeObjects(void* pData) {
  if (!m_target || !m_poster) return;
  std::shared_ptr<ITavDataRemover> target = m_target;
  m_poster([target, pData] { target->removeData(pData); }, 11);
}
