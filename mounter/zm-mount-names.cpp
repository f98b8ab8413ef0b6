// zm-mount-names.cpp: escaping and decoding of mounted names (see
// zm-mount-names.h).
#include "mounter/zm-mount-names.h"

#include <string>

#include "mounter/mounter-names.h"
#include "mounter/zm-mount-point-base.h"
#include "portable/core/tav-ctype.h"
#include "portable/files/tav-path-normalize.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr size_t kEscapeLength = 8;  // "!!(" hh ")!!"

// One hexadecimal digit of an escape. Other characters are not refused:
// what a peer wrote decodes to some byte rather than failing the name.
unsigned HighNibble(unsigned char c) { return (c >= 'A' ? c + 9 : c) % 16; }
unsigned LowNibble(unsigned char c) {
  if (c >= 'a') return c - 'a' + 10;
  if (c >= 'A') return c - 'A' + 10;
  return c - '0';
}

}  // namespace

CStr escapeWindowsName(const CStr& sName) {
  const std::string s(sName.GetRawString(), sName.GetLength());
  if (s.find('/') == std::string::npos) return sName;
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    if (c == '/')
      out += "!!(2F)!!";
    else
      out += c;
  }
  CStr r;
  r.SetString(out.data(), static_cast<int>(out.size()));
  return r;
}

CStr composeWindowsNames(const CStr& sText) {
  const std::string s(sText.GetRawString(), sText.GetLength());
  if (s.size() < kEscapeLength) return sText;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (; i + kEscapeLength - 1 < s.size(); i++) {
    if (s.compare(i, 3, "!!(") == 0 && s[i + 5] == ')' && s[i + 6] == '!' && s[i + 7] == '!') {
      const unsigned v = (16 * HighNibble(static_cast<unsigned char>(s[i + 3])) +
                          LowNibble(static_cast<unsigned char>(s[i + 4]))) %
                         256;
      out += static_cast<char>(v);
      i += kEscapeLength - 1;
    } else {
      out += s[i];
    }
  }
  out.append(s, i, std::string::npos);
  CStr r;
  r.SetString(out.data(), static_cast<int>(out.size()));
  return r;
}

CStr ZmTransPathA(const CStr& sLocalPath) {
  CStr s = sLocalPath;
  s.Replace("\\", "/");
  return composeWindowsNames(ZmTransPath(s));
}

// --- the root items of a mount point -------------------------------------------

namespace {

std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The label shown after "X#": the drive's display name, or its comment
// when that is too short, cut before a "," or "(" and without a repeated
// "X:" at its start.
CStr DriveLabel(char chLetter, const CFileInfo& info) {
  CStr sLabel = info.sDisplayName;
  sLabel.Trim(' ');
  if (sLabel.GetLength() <= 2) sLabel = info.sComment;
  for (int i = 1; i < sLabel.GetLength(); i++)
    if (sLabel[i] == ',' || sLabel[i] == '(') {
      sLabel = sLabel.Left(i);
      break;
    }
  if (sLabel.GetLength() >= 3 && sLabel[0] == chLetter && sLabel[1] == ':') {
    sLabel = sLabel.Mid(2);
    sLabel.TrimLeft(' ');
  }
  TavMakeValidFileName(sLabel, 0);
  return sLabel;
}

}  // namespace

CStr ZemoMountPointBase::ZmEscapeName(const CStr& sParent, const CStr& sName,
                                      const CFileInfo* pInfo) {
  CStr sWork = sName;
  bool bDrive = false;
  if (sParent.IsEmpty() && sWork.GetLength() >= 2 && sWork[1] == ':') {
    if (sWork.GetLength() == 2) {
      sWork = sWork.Left(1) + "#";
      bDrive = true;
    } else if (sWork[2] == '-') {
      sWork = sWork.Left(1) + "##" + sWork.Mid(3);
    }
  }
  if (bDrive && pInfo != nullptr) {
    sWork += DriveLabel(sName[0], *pInfo);
    QzCritSecLock lock(m_mp_state_cs, "ZemoMountPoint::ZmEscapeName");
    m_escapedNames[Key(sName)] = *pInfo;
  }
  return escapeWindowsName(sWork);
}

CStr ZemoMountPointBase::ZmEscapePath(const CStr& sPath) {
  if (sPath.IsEmpty()) return sPath;
  CStr s = sPath;
  s.Replace('/', '\\');
  if (s[0] == '\\') s = s.Mid(1);
  CStr sFirst = s, sRest;
  const int n = s.Find('\\');
  if (n > 0) {
    sFirst = s.Left(n);
    sRest = s.Mid(n + 1);
  }
  CFileInfo info;
  bool bFound = false;
  {
    QzCritSecLock lock(m_mp_state_cs, "ZemoMountPoint::ZmEscapePath");
    auto it = m_escapedNames.find(Key(sFirst));
    if (it != m_escapedNames.end()) {
      info = it->second;
      bFound = true;
    }
  }
  CStr r = "\\" + ZmEscapeName("", sFirst, bFound ? &info : nullptr);
  if (!sRest.IsEmpty()) r += "\\" + sRest;
  return r;
}

CStr ZemoMountPointBase::ConvertToMountedLocalPath(const CStr& sPath) {
  if (sPath.IsEmpty()) return CStr();
  CStr s = sPath[0] == '/' ? sPath.Mid(1) : sPath;
  CStr sFirst = s, sRest;
  const int n = s.Find('/');
  if (n >= 0) {
    sFirst = s.Left(n);
    sRest = s.Mid(n + 1);
  }
  CFileInfo info;
  bool bFound = false;
  {
    QzCritSecLock lock(m_mp_state_cs, "ZemoMountPoint::ZmEscapePath");
    for (__POSITION* pos = m_rootItems.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& item = m_rootItems.GetNext(pos);
      if (item.sNameA.GetLength() == sFirst.GetLength() &&
          tav_strnicmp(item.sNameA.GetRawString(), sFirst.GetRawString(),
                       static_cast<unsigned long>(sFirst.GetLength())) == 0) {
        info = item;
        bFound = true;
        break;
      }
    }
  }
  CStr r = "/" + ZmEscapeName("", sFirst, bFound ? &info : nullptr);
  if (!sRest.IsEmpty()) r += "/" + sRest;
  return r;
}
