// encrypted-file-sys-names.cpp: the overlay's names: plain paths into
// stored paths, stored listings and change paths back into plain names
// (encrypted-file-sys.h; the stored form is in FORMAT.md).
//
// A stored name is the repeatable AES form of the plain component (the same
// name under the same password gives the same stored name), in URL-safe
// Base64 without padding, so it never holds "/". A listing shows a stored
// name that does not decrypt, or that decrypts to something that cannot be
// a name (empty, ".", "..", a "/" or a NUL inside), as the marker followed
// by the stored name; a path through such a marked component is taken as
// stored from there on. The text after the marker is a stored component
// itself and never "." or "..", so a marked path cannot climb out of the
// folder that holds the item.
#include <cstring>

#include "backends/encrypted/encrypted-file-sys.h"
#include "filesys/qz-fs-item-change.h"
#include "portable/crypto/tav-crypt-aes.h"
#include "portable/crypto/tav-encode.h"

namespace {

using CStr = TAV::CStringT<char>;

// The marker has to be a char array: sizeof then counts its characters plus the closing NUL, which
// the -1 takes off. With a pointer the length would be wrong.
constexpr int kMarkerLen = sizeof(kQzCannotDecryptNameMarker) - 1;
// Failure counts at which DecryptDirList gives up: the fourth in a flat listing, the eleventh in a
// recursive one. A wrong password thus ends in an error after a few names.
constexpr int kMaxFlatFailures = 4;
constexpr int kMaxRecursiveFailures = 11;

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

// Looks at the front of the component, so a plain name that happens to begin with the marker also
// counts as marked and is not encrypted. The length test comes first to keep memcmp inside a short
// name.
bool IsMarked(const CStr& sComponent) {
  return sComponent.GetLength() >= kMarkerLen &&
         memcmp(sComponent.GetRawString(), kQzCannotDecryptNameMarker, kMarkerLen) == 0;
}

// A decrypted name that can stand as one component of a path.
bool IsUsableName(const CStr& sName) {
  if (sName.IsEmpty() || sName == "." || sName == "..") return false;
  // The lengths are passed explicitly because decrypted bytes can hold a NUL in the middle. A "/"
  // has to be refused too, as it would turn one stored component into two plain ones.
  return memchr(sName.GetRawString(), '/', sName.GetLength()) == nullptr &&
         memchr(sName.GetRawString(), '\0', sName.GetLength()) == nullptr;
}

void AddFailure(const CStr& sStored, int& nFailures, CStr& sFailures) {
  ++nFailures;
  sFailures.AppendFormat(": %d \"", nFailures);
  sFailures += sStored;
  sFailures += "\"";
}

// The components of `sPath`, empty ones skipped.
void SplitComponents(const CStr& sPath, TAV::CTavList<CStr>& parts) {
  // "/a//b/" gives "a" and "b", and an empty path gives nothing. Parts are appended without
  // clearing the list, so callers pass an empty one.
  int nStart = 0;
  while (nStart <= sPath.GetLength()) {
    int nEnd = sPath.Find('/', nStart);
    if (nEnd < 0) nEnd = sPath.GetLength();
    if (nEnd > nStart) parts.AddTail(sPath.Mid(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
}

}  // namespace

// Encrypts component by component until a marked one turns up, and copies from there on. With path
// encryption off the path passes unchanged and the marker has no meaning. After a failure sTarget
// may hold a partly built path and must not be used.
bool EncryptedFileSys::GetTargetPathEx(const CStr& sPath, CStr& sTarget, bool& bUndecryptable,
                                       TavTermErr& err, CStr& sErr) {
  bUndecryptable = false;
  sTarget.Empty();
  if (!m_bEncryptPaths) {
    sTarget = sPath;
    return true;
  }
  // Position 1 steps over the leading "/", so paths must begin with one. The root "/" leaves the
  // loop unentered and gives an empty stored path.
  int nPos = sPath.IsEmpty() ? 0 : 1;
  while (nPos < sPath.GetLength()) {
    int nEnd = sPath.Find('/', nPos);
    if (nEnd < 0) nEnd = sPath.GetLength();
    const CStr sComponent = sPath.Mid(nPos, nEnd - nPos);
    nPos = nEnd + 1;
    if (sComponent.IsEmpty()) continue;
    if (IsMarked(sComponent)) {
      // "/Docs/", then the marker and "abc/x", becomes the encrypted form of "Docs" followed by
      // "/abc/x": the marker is dropped and neither "abc" nor "x" is encrypted.
      const CStr sStored = sComponent.Mid(kMarkerLen);
      if (sStored.IsEmpty() || sStored == "." || sStored == "..")
        return Fail(TavTErr_AccessDenied, "Bad stored name after the undecryptable-name marker",
                    err, sErr);
      bUndecryptable = true;
      sTarget += "/" + sStored;
      if (nEnd < sPath.GetLength()) {
        // The rest is taken as stored; it must not climb either.
        const CStr sRest = sPath.Mid(nEnd);
        TAV::CTavList<CStr> rest;
        SplitComponents(sRest, rest);
        for (__POSITION* p = rest.GetHeadPosition(); p != nullptr;) {
          const CStr& s = rest.GetNext(p);
          if (s == "." || s == "..")
            return Fail(TavTErr_AccessDenied, "Bad stored name after the undecryptable-name marker",
                        err, sErr);
        }
        // sRest starts at the slash that ended the marked component, so no separator is added
        // here.
        sTarget += sRest;
      }
      return true;
    }
    CStr sSealed;
    if (!TavEncryptAesRepeatable(sComponent, m_sEncryptionPasswd, sSealed, err, sErr)) return false;
    sTarget += "/" + TavBase64Encode(sSealed, true);
  }
  return true;
}

bool EncryptedFileSys::GetTargetPath(const CStr& sPath, CStr& sTarget, TavTermErr& err,
                                     CStr& sErr) {
  bool bUndecryptable = false;
  if (!GetTargetPathEx(sPath, sTarget, bUndecryptable, err, sErr)) return false;
  // For operations that need a name they can encrypt. Callers that may reach an item by its stored
  // name use GetTargetPathEx and look at the flag themselves.
  if (bUndecryptable) return Fail(TavErrType(18), "Name cannot be decrypted", err, sErr);
  return true;
}

bool EncryptedFileSys::DecryptName(const CStr& sStored, CStr& sPlain, TavTermErr& err, CStr& sErr) {
  const CStr sSealed = TavBase64Decode8(sStored);
  if (!TavDecryptAesRepeatable(sSealed, m_sEncryptionPasswd, sPlain, err, sErr)) return false;
  // Decryption can succeed and still give bytes that are no name. sPlain is emptied so that a
  // caller cannot pick up the refused text.
  if (!IsUsableName(sPlain)) {
    sPlain.Empty();
    return Fail(TavErrType(18), "Name cannot be decrypted", err, sErr);
  }
  return true;
}

// Turns stored "a/b" into "/A/B", with a slash before each component, the first included. A
// component that fails is marked and counted, and the walk goes on. When bKeep or bDrop is set,
// sPlain holds just the part built so far, so callers test the flags first.
void EncryptedFileSys::DecryptRelPath(const CStr& sStored, bool bDropData, CStr& sPlain,
                                      bool& bKeep, bool& bDrop, int& nFailures, CStr& sFailures) {
  bKeep = false;
  bDrop = false;
  sPlain.Empty();
  TAV::CTavList<CStr> parts;
  SplitComponents(sStored, parts);
  for (__POSITION* p = parts.GetHeadPosition(); p != nullptr;) {
    const CStr& sComponent = parts.GetNext(p);
    if (sComponent == ".DS_Store") {
      bKeep = true;
      return;
    }
    if (bDropData && sComponent == "_qzdata_") {
      bDrop = true;
      return;
    }
    CStr sName, sErr;
    TavTermErr err;
    if (DecryptName(sComponent, sName, err, sErr)) {
      sPlain += "/" + sName;
    } else {
      sPlain += CStr("/") + kQzCannotDecryptNameMarker + sComponent;
      AddFailure(sComponent, nFailures, sFailures);
    }
  }
}

void EncryptedFileSys::PlainSizes(CFileInfo& info) {
  if (!m_bEncryptBodies) return;
  QzEncryptedToDecryptedFileSize(info);
  // The checksum reported by the target belongs to the encrypted body and would not match the
  // plain one.
  info.sCheckSumA.Empty();
}

// Renames the entries in place, then corrects their sizes. If it fails, entries already passed
// keep their new names, so the list should be discarded.
bool EncryptedFileSys::DecryptDirList(TAV::CTavList<CFileInfo>& entries, bool bRecursive,
                                      TavTermErr& err, CStr& sErr) {
  if (m_bEncryptPaths && !entries.IsEmpty()) {
    int nFailures = 0;
    CStr sFailures;
    const int nMax = bRecursive ? kMaxRecursiveFailures : kMaxFlatFailures;
    __POSITION* pos = entries.GetHeadPosition();
    while (pos != nullptr) {
      // GetNext has already moved pos on when an entry is removed, so the walk survives RemoveAt.
      // The info reference does not, hence the continue after each removal.
      __POSITION* posThis = pos;
      CFileInfo& info = entries.GetNext(pos);
      // A copy, not a reference: sNameA is overwritten below while the stored name is still needed
      // for the failure text.
      const CStr sStored = info.sNameA;
      if (!bRecursive) {
        if (sStored == ".DS_Store") continue;
        if (sStored == "_qzdata_") {
          entries.RemoveAt(posThis);
          continue;
        }
        CStr sName, sNameErr;
        TavTermErr errName;
        if (DecryptName(sStored, sName, errName, sNameErr)) {
          info.sNameA = sName;
        } else {
          info.sNameA = kQzCannotDecryptNameMarker + sStored;
          AddFailure(sStored, nFailures, sFailures);
        }
      } else {
        CStr sPlain;
        bool bKeep = false, bDrop = false;
        DecryptRelPath(sStored, true, sPlain, bKeep, bDrop, nFailures, sFailures);
        if (bDrop) {
          entries.RemoveAt(posThis);
          continue;
        }
        if (!bKeep) info.sNameA = sPlain;
      }
      // One recursive entry can add several failures, one per component, so the count may jump
      // past the limit; an equality test would miss it.
      if (nFailures >= nMax)
        return Fail(TavTErr_Failure, "Cannot decrypt file names" + sFailures, err, sErr);
    }
    // Catches short listings below the limit: three flat entries that all fail give an error,
    // while three failures among ten entries pass with marked names. Removed "_qzdata_" entries no
    // longer count.
    if (nFailures > 0 && nFailures >= static_cast<int>(entries.GetCount()))
      return Fail(TavTErr_Failure, "Cannot decrypt file names: " + sFailures, err, sErr);
  }
  if (m_bEncryptBodies) {
    for (__POSITION* p = entries.GetHeadPosition(); p != nullptr;) PlainSizes(entries.GetNext(p));
  }
  return true;
}

bool EncryptedFileSys::ListDir(const CStr& sPath, bool bRecursive,
                               TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("ListDir", err, sErr)) return false;
  CStr sTarget;
  bool bUndecryptable = false;
  if (!GetTargetPathEx(sPath, sTarget, bUndecryptable, err, sErr)) return false;
  if (!m_pTargetFS->ListDir(sTarget, bRecursive, entries, err, sErr)) return false;
  // Below a marked component the names stay as stored, which is how GetTargetPathEx reads them
  // when a path built from this listing comes back.
  if (bUndecryptable) return true;
  return DecryptDirList(entries, bRecursive, err, sErr);
}

bool EncryptedFileSys::ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize,
                                    const CStr& sToken, TAV::CTavList<CFileInfo>& entries,
                                    CStr& sNextToken, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("ListDirPaged", err, sErr)) return false;
  CStr sTarget;
  bool bUndecryptable = false;
  if (!GetTargetPathEx(sPath, sTarget, bUndecryptable, err, sErr)) return false;
  if (!m_pTargetFS->ListDirPaged(sTarget, bRecursive, nPageSize, sToken, entries, sNextToken, err,
                                 sErr))
    return false;
  if (bUndecryptable) return true;
  return DecryptDirList(entries, bRecursive, err, sErr);
}

bool EncryptedFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("GetInfo", err, sErr)) return false;
  CStr sTarget;
  bool bUndecryptable = false;
  if (!GetTargetPathEx(sPath, sTarget, bUndecryptable, err, sErr)) return false;
  if (!m_pTargetFS->GetInfo(sTarget, info, err, sErr)) return false;
  // An item reached through a marked component keeps the size and checksum of its stored form.
  if (!bUndecryptable) PlainSizes(info);
  return true;
}

bool EncryptedFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                       CStr& sErr) {
  if (!HaveTarget("GetChangedItems", err, sErr)) return false;
  if (!m_pTargetFS->GetChangedItems(changes, err, sErr)) return false;
  if (!m_bEncryptPaths) return true;
  for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;) {
    CFsItemChange& change = changes.GetNext(pos);
    CStr sPlain;
    bool bKeep = false;
    TAV::CTavList<CStr> parts;
    SplitComponents(change.m_sPath, parts);
    for (__POSITION* p = parts.GetHeadPosition(); p != nullptr;) {
      const CStr& sComponent = parts.GetNext(p);
      if (sComponent == ".DS_Store") {
        bKeep = true;
        break;
      }
      CStr sName;
      // Unlike a listing, a change path gets no marker: one component that does not decrypt fails
      // the whole call, with the error from DecryptName.
      if (!DecryptName(sComponent, sName, err, sErr)) return false;
      sPlain += "/" + sName;
    }
    if (!bKeep) change.m_sPath = sPlain;
  }
  return true;
}
