// tav-ini-file.h: `CTavIniFile`, a classic ini file kept in memory: named
// sections of key and value pairs, read once from the file on first use
// and written back whole when the content has changed.
//
// Format: "[name]" lines open a section; "key=value" lines add a pair to
// the section in force (the section with the empty name before any
// header); lines beginning with ";" and blank lines are skipped. Keys are
// trimmed, values lose their leading white space only. Section names and
// keys compare without regard to case and keep their first spelling.
// Values are 16-bit strings; integers are stored as decimal text. The file
// goes through the text files of tav-text-file.h, so an encoding and a
// byte-order mark apply (UTF-8 without a mark by default).
//
// Storing writes a temporary file beside the ini file and renames it over
// the file, so a failed write never leaves a cut ini file behind; the file
// keeps its permission bits. A missing or unreadable file reads as empty.
//
// Thread-safety: none; one object per thread. Two objects on one path
// overwrite each other's changes.
#pragma once

#include <vector>

#include "portable/core/tav-string.h"
#include "portable/files/tav-text-file.h"

class CTavIniFile {
 public:
  using CStr = TAV::CStringT<char>;
  using CWStr = TAV::CStringT<char16_t>;

  explicit CTavIniFile(const CWStr& sPath);
  CTavIniFile(const CWStr& sSection, const CWStr& sPath);
  // `Store`, ignoring its result.
  ~CTavIniFile();
  CTavIniFile(const CTavIniFile&) = delete;
  CTavIniFile& operator=(const CTavIniFile&) = delete;

  void SetEncoding(CTavStringReaderDecoder::Encoding encoding) { m_encoding = encoding; }
  void NoBOM(bool bNoMark) { m_bNoBom = bNoMark; }
  void SetSection(const CWStr& sSection) { m_sSection = sSection; }
  // Another path (compared exactly) drops the content, unsaved changes
  // included, and reads the new file.
  void SetFileName(const CWStr& sPath);
  const CWStr& GetFilePath() const { return m_sPath; }
  void GetFileDir(CWStr& sDir) const;

  // Reads the file unless it was read already. Every accessor but the two
  // removals calls it first.
  void Load();
  bool HaveSection(const CWStr& sSection);
  // True and the value when the section and the key exist.
  bool GetValue(const CWStr& sSection, const CWStr& sKey, CWStr& sValue);
  // In the current section; the default when missing.
  void GetString(const CWStr& sKey, CWStr& sValue, const CWStr& sDefault);
  // Adds or changes a pair; the content counts as modified only when
  // something was added or the value differs.
  void SetValue(const CWStr& sSection, const CWStr& sKey, const CWStr& sValue);
  void SetString(const CWStr& sKey, const CWStr& sValue);
  // Decimal (leading blanks and a sign allowed, stops at the first other
  // character); the default when missing.
  int GetInt(const CWStr& sKey, int nDefault);
  void SetInt(const CWStr& sKey, int nValue);
  // Remove from the content in memory; false when not there. They neither
  // read the file first nor mark the content modified.
  bool RemoveKey(const CWStr& sSection, const CWStr& sKey);
  bool RemoveSection(const CWStr& sSection);

  // Writes the content when it was modified; true when nothing was to be
  // written or the file was replaced. Failure: `sErr` names the step;
  // the content stays marked modified so that a later call tries again.
  bool Store(CStr& sErr);
  bool Store();
  bool IsModified() const { return m_bModified; }

 private:
  struct CPair {
    CWStr sKey, sValue;
  };
  struct CSection {
    CWStr sName;
    std::vector<CPair> pairs;
  };

  CSection* FindSection(const CWStr& sName);
  CSection& FindOrAddSection(const CWStr& sName);
  void ParseLine(CWStr sLine, CSection*& pCurrent);
  bool WriteTo(const CWStr& sPath, CStr& sErr);

  CWStr m_sPath;
  CWStr m_sSection;
  CTavStringReaderDecoder::Encoding m_encoding = CTavStringReaderDecoder::enMBCS;
  bool m_bNoBom = false;
  bool m_bLoaded = false;
  bool m_bModified = false;
  std::vector<CSection> m_sections;
};
