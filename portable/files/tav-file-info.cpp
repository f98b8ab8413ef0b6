// tav-file-info.cpp: the record's life cycle, kinds, equality and
// diagnostic texts.

#include "portable/files/tav-file-info.h"

#include "portable/core/tav-string-util.h"

// Assigning a fresh record keeps the initialisers in the class as the one place for empty values;
// a field added there is reset here too.
void CFileInfo::Empty() { *this = CFileInfo(); }

bool CFileInfo::IsEmpty() const {
  return sNameA.IsEmpty() && size == -1 && tMod_s == 0 && tCre_s == 0;
}

void CFileInfo::SetFolder() {
  bIsFolder = true;
  bIsLink = false;
  bIsFile = false;
  bLinkTargetNotPath = false;
  size = 0;
  nCkSumType = 0;
  sCheckSumA.Empty();
}

void CFileInfo::SetFile() {
  // Size and checksum stay, so a record that was a folder before still has size 0 until the caller
  // sets it.
  bIsFolder = false;
  bIsLink = false;
  bIsFile = true;
}

void CFileInfo::SetLink(bool bToFolder, bool bToFile) {
  // With both flags false the record is a link of unknown target kind, and only bIsLink is set.
  bIsFolder = bToFolder;
  bIsFile = bToFile;
  bIsLink = true;
  size = 0;
}

bool CFileInfo::operator==(const CFileInfo& other) const {
  bool bAnyKind =
      bIsFolder || bIsLink || bIsFile || other.bIsFolder || other.bIsLink || other.bIsFile;
  if (!bAnyKind) return true;
  // One common flag is enough: a link to a folder equals a plain folder of the same name, size and
  // time. If only one record has a kind, nothing is shared and they differ.
  bool bSharedKind =
      (bIsFolder && other.bIsFolder) || (bIsLink && other.bIsLink) || (bIsFile && other.bIsFile);
  return bSharedKind && sNameA.IsEqual(other.sNameA) && size == other.size &&
         tMod_s == other.tMod_s;
}

uint32_t CFileInfo::QzAttrTavToWindowsFull() const {
  uint32_t dwWin = QzAttrTavToWindowsPartial(dwBitAttrs);
  // The kind flags are added after the conversion: a result of 0x80 for a folder becomes 0x90.
  if (bIsFolder) dwWin |= QzWinAttr_Directory;
  if (bIsLink) dwWin |= QzWinAttr_Reparse;
  return dwWin;
}

TAV::CStringT<char> CFileInfo::StrA() const {
  TAV::CStringT<char> s;
  // The temporary strings behind the raw pointers live until this whole call ends, so they must
  // stay inside its argument list.
  s.Format(
      "%sname=%s folder=%d link=%d file=%d attrs=%X size=%lld mod-time=%s cre-time=%s ab=%x "
      "ckt=%d cks=%s dsply=%s cmnt=%s",
      rc ? "" : "BAD-rc: ", GfPrintableA(sNameA).GetRawString(), bIsFolder ? 1 : 0, bIsLink ? 1 : 0,
      bIsFile ? 1 : 0, dwBitAttrs, static_cast<long long>(size),
      CTimeToStrLocalA(CTime(tMod_s)).GetRawString(),
      CTimeToStrLocalA(CTime(tCre_s)).GetRawString(), dwAbilities, nCkSumType,
      sCheckSumA.GetRawString(), sDisplayName.GetRawString(), sComment.GetRawString());
  return s;
}

TAV::CStringT<char> CFileInfo::StrShortA() const {
  TAV::CStringT<char> s;
  s.Format("size=%s time=%s", Count64ToStringThou3A(size).GetRawString(),
           CTimeToStrLocalA(CTime(tMod_s)).GetRawString());
  return s;
}

bool PutTicChar(TavStream& stream, unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return stream.PutChar(ch, err, sErr);
}
