// tav-file-attr.cpp: conversions of the attribute word and its text form.

#include "portable/files/tav-file-info.h"

namespace {

// Reports a word wider than 16 bits and cuts it; such a word is a caller's
// mix-up of forms, not worth stopping for.
void CutTo16Bits(uint32_t& dwAttrs) {
  if (dwAttrs > 0xFFFF) {
    TavAssertFailedLine("tav-lib/portable/tav-file", __LINE__, 0, "dwAttrs <= 0xFFFF", 0);
    dwAttrs &= 0xFFFF;
  }
}

// A name and the bit that selects it.
struct CAttrName {
  uint32_t dwBit;
  const char* pszName;
};

constexpr CAttrName kOwnFlagNames[] = {
    {QzAttr_Disregard, "Disregard"}, {QzAttr_Temp, "Temp"},     {QzAttr_ReadOnly, "ReadOnly"},
    {QzAttr_Hidden, "Hidden"},       {QzAttr_System, "System"}, {QzAttr_Archive, "Archive"}};

constexpr CAttrName kWindowsNames[] = {
    {QzWinAttr_Archive, "WArchive"},     {QzWinAttr_System, "WSystem"},
    {QzWinAttr_Hidden, "WHidden"},       {QzWinAttr_ReadOnly, "WReadOnly"},
    {QzWinAttr_Device, "WDevice"},       {QzWinAttr_Temporary, "WTemp"},
    {QzWinAttr_Sparse, "WSparse"},       {QzWinAttr_Compressed, "WCompressed"},
    {QzWinAttr_Encrypted, "WEncrypted"}, {QzWinAttr_NotIndexed, "WNotIdexed"},
    {QzWinAttr_Offline, "WOffline"}};

template <size_t N>
void AppendNames(TAV::CStringT<char>& s, uint32_t dwAttrs, const CAttrName (&names)[N]) {
  for (const CAttrName& n : names) {
    if ((dwAttrs & n.dwBit) == 0) continue;
    // The test is on the whole string, so a second call for the same `s` continues the list with a
    // comma.
    if (!s.IsEmpty()) s += ',';
    s += n.pszName;
  }
}

}  // namespace

void QzAttrUnixToTav(uint32_t& dwAttrs) {
  CutTo16Bits(dwAttrs);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644 leaves
  // 0644 plus the mark.
  dwAttrs = (dwAttrs & 07777) | QzAttr_UnixBits;
}

void QzAttrWindowsToTav(uint32_t& dwAttrs, bool bStrict) {
  if (bStrict) {
    CutTo16Bits(dwAttrs);
    dwAttrs &= QzWinAttr_StrictMask;
  }
  // The Windows bits stay where they are and the own flags are added beside them, so
  // QzAttrTavToWindowsPartial can still read both.
  if (dwAttrs & QzWinAttr_Hidden) dwAttrs |= QzAttr_Hidden;
  if (dwAttrs & QzWinAttr_System) dwAttrs |= QzAttr_System;
  if (dwAttrs & QzWinAttr_ReadOnly) dwAttrs |= QzAttr_ReadOnly;
  if (dwAttrs & QzWinAttr_Archive) dwAttrs |= QzAttr_Archive;
  if (dwAttrs & QzWinAttr_Compressed) dwAttrs |= QzAttr_Compressed;
  if (dwAttrs & QzWinAttr_Encrypted) dwAttrs |= QzAttr_Encrypted;
}

void QzAttrNormalize(uint32_t& dwAttrs) {
  // Without the Unix mark the low bits are taken as Windows ones. The call is not strict, because
  // strict would cut off the flags above bit 15.
  if ((dwAttrs & QzAttr_UnixBits) == 0) {
    QzAttrWindowsToTav(dwAttrs, false);
    return;
  }
  // Only the low half is passed on, since QzAttrUnixToTav would report and cut a wider word; the
  // high half is joined back unchanged.
  uint32_t dwLow = dwAttrs & 0xFFFF;
  QzAttrUnixToTav(dwLow);
  dwAttrs = (dwAttrs & 0xFFFF0000) | (dwLow & 0xFFFF);
}

uint32_t QzAttrTavToWindowsPartial(uint32_t dwAttrs) {
  // In a word with the Unix mark the low bits are a file mode, which must not be read as Windows
  // bits, so only the own flags count.
  uint32_t dwWin = (dwAttrs & QzAttr_UnixBits) ? 0 : (dwAttrs & QzWinAttr_StrictMask);
  if (dwAttrs & QzAttr_Hidden) dwWin |= QzWinAttr_Hidden;
  if (dwAttrs & QzAttr_System) dwWin |= QzWinAttr_System;
  if (dwAttrs & QzAttr_ReadOnly) dwWin |= QzWinAttr_ReadOnly;
  if (dwAttrs & QzAttr_Archive) dwWin |= QzWinAttr_Archive;
  // Windows expresses "no attributes" by a bit of its own, so a word with nothing to translate
  // must not come out as 0.
  return dwWin == 0 ? QzWinAttr_Normal : dwWin;
}

uint32_t QzAttrTavToUnix(uint32_t dwAttrs) {
  if (dwAttrs & QzAttr_UnixBits) return dwAttrs & 07777;
  // A word without the mark has no mode to return, so one of two usual modes is chosen by the
  // Exec755 flag.
  return (dwAttrs & QzAttr_Exec755) ? 0755 : 0644;
}

TAV::CStringT<char> TavFileAttrToStrA(uint32_t dwAttrs, bool bWithLowBits) {
  if (dwAttrs == QzAttr_Invalid) return "-(invalid)-";
  TAV::CStringT<char> s;
  AppendNames(s, dwAttrs, kOwnFlagNames);
  if (!bWithLowBits) return s;
  // The same low bits are either a mode or Windows flags, and the mark decides which way they are
  // printed.
  if (dwAttrs & QzAttr_UnixBits) {
    s.AppendFormat("%o", dwAttrs & 0xFFFF);
  } else {
    AppendNames(s, dwAttrs, kWindowsNames);
  }
  return s;
}
