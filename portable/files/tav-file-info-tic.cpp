// tav-file-info-tic.cpp: the record's Tic form.
//
// The writer puts every field, whatever its value, in one fixed order; the
// reader takes tags in any order (the last value of a repeated tag wins)
// and skips tags it does not know, so that records travel between program
// versions in both directions. The legacy tag "a" carries the Windows
// attribute word of older writers, from which the kind flags are rebuilt
// when no "A" came.

#include "portable/files/tav-file-info.h"

#include "portable/formats/tav-tic.h"

namespace {

bool PutTicString(TavStream& stream, char chTag, const TAV::CStringT<char>& str, TavTermErr& err,
                  TAV::CStringT<char>& sErr) {
  return PutTicChar(stream, static_cast<unsigned char>(chTag), err, sErr) &&
         PutTicCStringA(stream, str, err, sErr);
}

// The values read aside and applied when the record ends.
struct CTicAside {
  uint32_t dwLegacy = 0xFFFFFFFF;  // "a"
  uint16_t nCkSumType = 0;         // "y"
  uint16_t nErrKind = 0;           // "t"
};

// The legacy word applies only when no usable "A" came.
void ApplyAside(CFileInfo& fi, const CTicAside& aside) {
  if (aside.dwLegacy != 0xFFFFFFFF && fi.dwBitAttrs == 0xFFFFFFFF) {
    if (aside.dwLegacy & QzWinAttr_Directory) fi.bIsFolder = true;
    if (aside.dwLegacy & QzWinAttr_Reparse) fi.bIsLink = true;
    if (!fi.bIsFolder && !fi.bIsLink) fi.bIsFile = true;
    // A Windows attribute word has 16 bits; wider input is cut here, so
    // that a peer's value never reaches the conversion's programming check.
    fi.dwBitAttrs = aside.dwLegacy & 0xFFFF;
    QzAttrWindowsToTav(fi.dwBitAttrs, true);
  }
  fi.nCkSumType = static_cast<uint8_t>(aside.nCkSumType & 0xFF);
  fi.eErr = static_cast<TavErrType>(aside.nErrKind);
}

// Reads the value of one tag; false for a failed read. Unknown tags are
// skipped.
bool ReadTicField(TavStream& stream, unsigned char chTag, CFileInfo& fi, CTicAside& aside,
                  TavTermErr& err, TAV::CStringT<char>& sErr) {
  char c = static_cast<char>(chTag);
  switch (chTag) {
    case 'n':
      return GetTicCStringA(stream, c, fi.sNameA, err, sErr);
    case 'A':
      return GetTicUInt32No(stream, c, fi.dwBitAttrs, err, sErr);
    case 'b':
      return GetTicUInt32No(stream, c, fi.dwAbilities, err, sErr);
    case 'c':
      return GetTicUInt32No(stream, c, fi.tCre_s, err, sErr);
    case 'm':
      return GetTicUInt32No(stream, c, fi.tMod_s, err, sErr);
    case 's':
      return GetTicInt64No(stream, c, fi.size, err, sErr);
    case 'd':
      return GetTicCStringA(stream, c, fi.sDisplayName, err, sErr);
    case 'e':
      return GetTicCStringA(stream, c, fi.sComment, err, sErr);
    case 'f':
      return GetTicBool(stream, c, fi.bIsFile, err, sErr);
    case 'F':
      return GetTicBool(stream, c, fi.bIsFolder, err, sErr);
    case 'L':
      return GetTicBool(stream, c, fi.bIsLink, err, sErr);
    case 'r':
      return GetTicBool(stream, c, fi.rc, err, sErr);
    case 'i':
      return GetTicUInt64No(stream, c, fi.file_id, err, sErr);
    case 'y':
      return GetTicUInt16No(stream, c, aside.nCkSumType, err, sErr);
    case 'z':
      return GetTicCStringA(stream, c, fi.sCheckSumA, err, sErr);
    case 'R':
      return GetTicCStringA(stream, c, fi.sErr, err, sErr);
    case 't':
      return GetTicUInt16No(stream, c, aside.nErrKind, err, sErr);
    case '1':
      return GetTicCStringA(stream, c, fi.sLinkTarget, err, sErr);
    case '2':
      return GetTicCStringA(stream, c, fi.sOwner, err, sErr);
    case '3':
      return GetTicCStringA(stream, c, fi.sAcl, err, sErr);
    case 'a':
      return GetTicUInt32No(stream, c, aside.dwLegacy, err, sErr);
    default:
      return GetTicSkip(stream, c, 0, err, sErr);
  }
}

}  // namespace

bool CFileInfo::PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sMsg) const {
  return PutTicChar(stream, '[', err, sMsg) && PutTicString(stream, 'n', sNameA, err, sMsg) &&
         PutTicUInt32No(stream, 'A', dwBitAttrs, err, sMsg) &&
         PutTicUInt32No(stream, 'b', dwAbilities, err, sMsg) &&
         PutTicUInt32No(stream, 'c', tCre_s, err, sMsg) &&
         PutTicUInt32No(stream, 'm', tMod_s, err, sMsg) &&
         PutTicInt64No(stream, 's', size, err, sMsg) &&
         PutTicString(stream, 'd', sDisplayName, err, sMsg) &&
         PutTicString(stream, 'e', sComment, err, sMsg) &&
         PutTicBool(stream, 'f', bIsFile, err, sMsg) &&
         PutTicBool(stream, 'F', bIsFolder, err, sMsg) &&
         PutTicBool(stream, 'L', bIsLink, err, sMsg) && PutTicBool(stream, 'r', rc, err, sMsg) &&
         PutTicUInt64No(stream, 'i', file_id, err, sMsg) &&
         PutTicUInt16No(stream, 'y', nCkSumType, err, sMsg) &&
         PutTicString(stream, 'z', sCheckSumA, err, sMsg) &&
         PutTicString(stream, 'R', this->sErr, err, sMsg) &&
         PutTicUInt16No(stream, 't', static_cast<int>(eErr.m_eErr) & 0xFFFF, err, sMsg) &&
         PutTicString(stream, '1', sLinkTarget, err, sMsg) &&
         PutTicString(stream, '2', sOwner, err, sMsg) &&
         PutTicString(stream, '3', sAcl, err, sMsg) && PutTicChar(stream, ']', err, sMsg);
}

bool CFileInfo::GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sMsg) {
  dwBitAttrs = 0xFFFFFFFF;
  CTicAside aside;
  if (!GetTicObjPrefix(stream, '[', err, sMsg)) return false;
  for (;;) {
    unsigned char chTag;
    if (!stream.GetChar(chTag, err, sMsg)) return false;
    if (chTag == ']') break;
    if (!ReadTicField(stream, chTag, *this, aside, err, sMsg)) return false;
  }
  ApplyAside(*this, aside);
  return true;
}
