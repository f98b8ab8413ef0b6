// tav-ini-file.cpp: `CTavIniFile` (tav-ini-file.h). The file is replaced
// through a temporary file made with mkstemp in the same folder (so the
// rename stays on one volume) and renamed over the ini file after it was
// written and closed without error.
#include "portable/files/tav-ini-file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-umask.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;
using Dec = CTavStringReaderDecoder;

CTavIniFile::CTavIniFile(const CWStr& sPath) : m_sPath(sPath) {}

CTavIniFile::CTavIniFile(const CWStr& sSection, const CWStr& sPath)
    : m_sPath(sPath), m_sSection(sSection) {}

CTavIniFile::~CTavIniFile() { Store(); }

void CTavIniFile::SetFileName(const CWStr& sPath) {
  if (sPath != m_sPath) m_bLoaded = false;
  m_sPath = sPath;
  Load();
}

void CTavIniFile::GetFileDir(CWStr& sDir) const { sDir = QzGetFolderPathOfIntFilePath(m_sPath); }

CTavIniFile::CSection* CTavIniFile::FindSection(const CWStr& sName) {
  for (CSection& s : m_sections) {
    if (s.sName.CompareNoCase(sName.GetRawString()) == 0) return &s;
  }
  return nullptr;
}

CTavIniFile::CSection& CTavIniFile::FindOrAddSection(const CWStr& sName) {
  if (CSection* p = FindSection(sName)) return *p;
  m_sections.push_back(CSection{sName, {}});
  return m_sections.back();
}

void CTavIniFile::ParseLine(CWStr sLine, CSection*& pCurrent) {
  sLine.TrimLeft();
  if (sLine.IsEmpty() || sLine[0] == u';') return;
  if (sLine[0] == u'[') {
    sLine.TrimRight();
    if (sLine.GetLength() < 2 || sLine[sLine.GetLength() - 1] != u']') return;
    CWStr sName = sLine.Mid(1, sLine.GetLength() - 2);
    sName.Trim();
    pCurrent = &FindOrAddSection(sName);
    return;
  }
  int iEq = sLine.Find(u'=');
  if (iEq < 0) return;
  CWStr sKey = sLine.Left(iEq);
  sKey.Trim();
  CWStr sValue = sLine.Mid(iEq + 1);
  sValue.TrimLeft();
  if (pCurrent == nullptr) pCurrent = &FindOrAddSection(CWStr());
  for (CPair& p : pCurrent->pairs) {
    if (p.sKey.CompareNoCase(sKey.GetRawString()) == 0) {
      p.sValue = sValue;
      return;
    }
  }
  pCurrent->pairs.push_back(CPair{sKey, sValue});
}

void CTavIniFile::Load() {
  if (m_bLoaded) return;
  m_bLoaded = true;
  m_bModified = false;
  m_sections.clear();
  CTavInputTextFile in;
  CStr sMsg;
  if (!in.OpenTextFile(m_sPath, m_encoding, sMsg)) return;  // a missing file is an empty ini
  CWStr sLine;
  CSection* pCurrent = nullptr;
  while (in.ReadLine(sLine, sMsg)) {
    // Adding a section may move the others; `ParseLine` then points
    // `pCurrent` at the section just added, so it never dangles.
    ParseLine(sLine, pCurrent);
  }
  m_encoding = in.GetEncoding();
}

bool CTavIniFile::HaveSection(const CWStr& sSection) {
  Load();
  return FindSection(sSection) != nullptr;
}

bool CTavIniFile::GetValue(const CWStr& sSection, const CWStr& sKey, CWStr& sValue) {
  Load();
  CSection* pSection = FindSection(sSection);
  if (pSection == nullptr) return false;
  for (const CPair& p : pSection->pairs) {
    if (p.sKey.CompareNoCase(sKey.GetRawString()) == 0) {
      sValue = p.sValue;
      return true;
    }
  }
  return false;
}

void CTavIniFile::GetString(const CWStr& sKey, CWStr& sValue, const CWStr& sDefault) {
  if (!GetValue(m_sSection, sKey, sValue)) sValue = sDefault;
}

void CTavIniFile::SetValue(const CWStr& sSection, const CWStr& sKey, const CWStr& sValue) {
  Load();
  CSection* pSection = FindSection(sSection);
  if (pSection == nullptr) {
    pSection = &FindOrAddSection(sSection);
    m_bModified = true;
  }
  for (CPair& p : pSection->pairs) {
    if (p.sKey.CompareNoCase(sKey.GetRawString()) == 0) {
      if (p.sValue != sValue) m_bModified = true;
      p.sValue = sValue;
      return;
    }
  }
  pSection->pairs.push_back(CPair{sKey, sValue});
  m_bModified = true;
}

void CTavIniFile::SetString(const CWStr& sKey, const CWStr& sValue) {
  SetValue(m_sSection, sKey, sValue);
}

int CTavIniFile::GetInt(const CWStr& sKey, int nDefault) {
  CWStr sDefault, sValue;
  sDefault.Format(u"%d", nDefault);
  GetString(sKey, sValue, sDefault);
  return tav_wtoi(sValue.GetRawString());
}

void CTavIniFile::SetInt(const CWStr& sKey, int nValue) {
  CWStr s;
  s.Format(u"%d", nValue);
  SetString(sKey, s);
}

bool CTavIniFile::RemoveKey(const CWStr& sSection, const CWStr& sKey) {
  CSection* pSection = FindSection(sSection);
  if (pSection == nullptr) return false;
  for (size_t i = 0; i < pSection->pairs.size(); ++i) {
    if (pSection->pairs[i].sKey.CompareNoCase(sKey.GetRawString()) == 0) {
      pSection->pairs.erase(pSection->pairs.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool CTavIniFile::RemoveSection(const CWStr& sSection) {
  CSection* pSection = FindSection(sSection);
  if (pSection == nullptr) return false;
  m_sections.erase(m_sections.begin() + (pSection - &m_sections[0]));
  return true;
}

bool CTavIniFile::WriteTo(const CWStr& sPath, CStr& sErr) {
  CTavOutputTextFile out;
  // An encoding never detected (no file was read) is written as UTF-8.
  Dec::Encoding enc = m_encoding == Dec::enAuto ? Dec::enMBCS : m_encoding;
  if (!out.CreateTextFile(sPath, enc, sErr)) return false;
  out.UseByteOrderMarker(!m_bNoBom);
  for (const CSection& s : m_sections) {
    if (!out.WriteLine(u"[" + s.sName + u"]", sErr)) return false;
    for (const CPair& p : s.pairs) {
      if (!out.WriteLine(p.sKey + u"=" + p.sValue, sErr)) return false;
    }
  }
  return out.CTavFile::Close(sErr);
}

bool CTavIniFile::Store(CStr& sErr) {
  if (!m_bModified) return true;
  CStr sTarget = QzPathUnicodeToUtf8(m_sPath);
  CStr sTemp = sTarget + ".XXXXXX";
  int fd = mkstemp(sTemp.GetBuffer(sTemp.GetLength()));
  sTemp.ReleaseBuffer(-1);
  if (fd < 0) {
    sErr.Format("cannot store ini file %s: %s", sTarget.GetRawString(),
                GetSystemErrorMessage(static_cast<unsigned int>(errno)).GetRawString());
    return false;
  }
  struct stat st;
  mode_t nMode = 0;
  if (stat(sTarget.GetRawString(), &st) == 0) {
    nMode = st.st_mode & 07777;
  } else {
    nMode = 0666 & ~TavGetProcessUmask();
  }
  fchmod(fd, nMode);
  close(fd);
  bool bOk = WriteTo(QzPathUtf8ToUnicode(sTemp), sErr);
  if (bOk && rename(sTemp.GetRawString(), sTarget.GetRawString()) != 0) {
    sErr.Format("cannot store ini file %s: %s", sTarget.GetRawString(),
                GetSystemErrorMessage(static_cast<unsigned int>(errno)).GetRawString());
    bOk = false;
  }
  if (!bOk) {
    unlink(sTemp.GetRawString());
    return false;
  }
  m_bModified = false;
  return true;
}

bool CTavIniFile::Store() {
  CStr sIgnored;
  return Store(sIgnored);
}
