// zip-file-sys.cpp: the adapter's life cycle, properties, connection, name
// and path translation, listings, information and the operations that
// translate their paths and pass them on (zip-file-sys.h).
#include "backends/zip/zip-file-sys.h"

#include "filesys/qz-fs-item-change.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-aes.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/files/tav-file-ops.h"

namespace {

using CStr = TAV::CStringT<char>;

// GetInt answers this for property 106 as long as there is no target to ask.
constexpr int kMinBlock = 32768;

// Fills both error outputs and returns false, so a caller can set the error and leave in one
// return statement.
bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

CStr Disconnected(const char* pszOp) { return CStr(pszOp) + ": disconnected Target FS"; }

// Empty components are dropped, so "/a//b/" gives "a" and "b", and a leading slash has to be noted
// by the caller. The loop runs one step past the last character so that the final component is
// stored too.
std::vector<CStr> Split(const CStr& sPath) {
  std::vector<CStr> parts;
  int nStart = 0;
  const int n = sPath.GetLength();
  for (int i = 0; i <= n; i++) {
    if (i == n || sPath[i] == '/') {
      if (i > nStart) parts.push_back(sPath.Mid(nStart, i - nStart));
      nStart = i + 1;
    }
  }
  return parts;
}

// Takes the name as the target stores it, so ListDir can drop these items before it tries to
// translate them.
bool IsSkippedTargetName(const CStr& sName) {
  return ZipIsSystemFileName(sName) || sName == "_qzdata_";
}

}  // namespace

// Gives a folder one spelling for use as a cache key: "/a/b//" and "/a/b" both become "/a/b". The
// root "/" becomes the empty string, which is also the key GetSourcePath uses for the first
// component of a path.
TAV::CStringT<char> ZipFolderKey(const CStr& sPath) {
  CStr s = sPath;
  while (!s.IsEmpty() && s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  return s;
}

// Resets the fields to their defaults. There is no target yet, so nothing is flushed.
ZipFileSys::ZipFileSys() { InitFS(true); }

// Passing false makes InitFS write the cached folder records through the target before the target
// is released.
ZipFileSys::~ZipFileSys() { InitFS(false); }

// Guard for the operations that need a connection. A false result comes with an error text that
// names the operation in pszOp.
bool ZipFileSys::HaveTarget(const char* pszOp, TavTermErr& err, CStr& sErr) {
  if (m_pTargetFS) return true;
  return Fail(TavTErr_Failure, Disconnected(pszOp), err, sErr);
}

// Returns the object to its unconnected defaults: compression type 2, cipher type 0, no password,
// plain names. With bKeep false the cached records are flushed first. That has to come before the
// resets, because the flush works through the target and the URL, password and type fields that
// are cleared below.
void ZipFileSys::InitFS(bool bKeep) {
  if (!bKeep && m_pTargetFS) {
    if (!m_sTargetUrl.IsEmpty()) {
      // The error of this flush stays local: InitFS returns nothing, so a failed write does not
      // stop the teardown.
      TavTermErr err;
      CStr sErr;
      FlushCacheFiles(true, err, sErr);
    }
    m_pTargetFS->InitFS(false);
  }
  m_bEncryptNames = false;
  m_nMaxNameLen = 0;
  m_sPassword.Empty();
  m_nCompressType = 2;
  m_nCipherType = 0;
  m_pTargetFS.Free();
  m_bufIO.clear();
  m_bufIO.shrink_to_fit();
  m_bufTmp.clear();
  m_nBufPos = 0;
  m_nBufValid = 0;
  m_zfi.Empty();
  // The handle is closed before the file is deleted, since Windows normally refuses to delete a
  // file that is still open. The path is cleared last because the deletion needs it.
  m_hTempFile.Close();
  if (!m_sTempFilePath.IsEmpty()) QzDeleteFileNoRc(m_sTempFilePath);
  m_sTempFilePath.Empty();
  m_sUploadSrcPath.Empty();
  m_sUploadTargetPath.Empty();
  m_sTargetUrl.Empty();
  m_bDownloadOpen = false;
  QzFileSys::InitFS(bKeep);
}

// The copy is a fresh, unconnected adapter: password, cipher, compression and name settings are
// not carried over and must be set again. The caller receives the new object.
QzFileSys* ZipFileSys::Clone() { return new ZipFileSys(); }

// The listed properties have a fixed answer because they depend on the adapter, not on the store
// below it. The rest are passed to the target and read as false while there is none.
bool ZipFileSys::GetBool(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 20:
    case 26:
    case 27:
    case 51:
    case 56:
    case 58:
    case 120:
      return false;
    case 100:
    case 104:
    case 129:
      return true;
    default:
      return m_pTargetFS ? m_pTargetFS->GetBool(nProp) : false;
  }
}

TAV::CStringT<char> ZipFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 0:
      return "Zip FS";
    case 1:
      return "zip://";
    case 4:
      return "fs_zip.svg";
    default:
      return m_pTargetFS ? m_pTargetFS->GetStr(nProp) : CStr();
  }
}

// Unlike GetBool and GetStr, unlisted properties are not passed to the target but answered with 0.
// A caller that needs another number from the target must ask the target itself, as ConnectFS does
// for 119.
int ZipFileSys::GetInt(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 106:
      return m_pTargetFS ? m_pTargetFS->GetInt(nProp) : kMinBlock;
    case 107:
      return m_pTargetFS ? m_pTargetFS->GetInt(nProp) : 0;
    case 110:
      return m_pTargetFS ? m_pTargetFS->GetInt(nProp) : 20;
    case 132:
      return 12;
    default:
      return 0;
  }
}

// Properties 139 and 140 set the same flag, so there is one switch for encrypting names, and
// whichever is set last wins.
void ZipFileSys::SetPropInt(eFsProps nProp, int nValue) {
  switch (static_cast<int>(nProp)) {
    case 139:
    case 140:
      m_bEncryptNames = nValue != 0;
      break;
    case 142:
      TAV_SOFTASSERT(nValue <= 2);
      m_nCompressType = nValue;
      break;
    case 143:
      TAV_SOFTASSERT(nValue <= 2);
      m_nCipherType = nValue;
      break;
    default:
      TAV_ASSERT_EX(false, 0, "ZipFileSys::SetPropInt: unknown property", 0);
  }
}

// Other switches go to the base class and not to SetPropInt, which asserts on numbers it does not
// know.
void ZipFileSys::SetPropBool(eFsProps nProp, bool bValue) {
  // The folder options' name switches arrive in this form.
  if (nProp == 139 || nProp == 140) {
    SetPropInt(nProp, bValue ? 1 : 0);
  } else {
    QzFileSys::SetPropBool(nProp, bValue);
  }
}

// The password serves name encryption as well, so changing it changes the stored names that
// GetTargetPath computes.
void ZipFileSys::SetPropStrA(eFsProps nProp, const CStr& sValue) {
  if (nProp == 141) {
    m_sPassword = sValue;
  } else {
    TAV_ASSERT_EX(false, 0, "ZipFileSys::SetPropStrA: unknown property", 0);
  }
}

bool ZipFileSys::ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                             ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("ListServers", err, sErr)) return false;
  return m_pTargetFS->ListServers(coords, servers, pCallbacks, err, sErr);
}

// Releases an earlier target, connects the real file system that coords describe, and copies its
// server, root and URL into this object. If the new connection fails, the old target is already
// gone and operations report a disconnected target.
bool ZipFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                           TavTermErr& err, CStr& sErr) {
  m_Coords = coords;
  // The base version is called directly, so the new callbacks are not handed to an old target that
  // is about to be released.
  QzFileSys::SetCallbacks(pCallbacks);
  if (m_pTargetFS) {
    // A second connect: the records of the first target are written and
    // released first.
    if (!m_sTargetUrl.IsEmpty()) {
      // Local error variables again: a failed flush of the old records does not prevent the new
      // connection.
      TavTermErr e;
      CStr s;
      FlushCacheFiles(true, e, s);
    }
    m_pTargetFS->InitFS(false);
    m_pTargetFS.Free();
    m_sTargetUrl.Empty();
  }
  // The connection is made into a local pointer, so m_pTargetFS stays null unless it succeeds.
  // Detach then passes ownership to the member, and the local pointer no longer releases the
  // object.
  TAV::CTavAutoPtr<QzFileSys> pTarget;
  if (!QzConnectAnyFS(coords, pCallbacks, pTarget, err, sErr)) return false;
  m_pTargetFS.Attach(pTarget.Detach());
  // Missing passwords are only logged here. The connection goes ahead.
  if (pCallbacks != nullptr) {
    if (m_nCipherType != 0 && m_sPassword.IsEmpty())
      pCallbacks->cbLog(1, "Password is required for encryption", nullptr);
    if (m_bEncryptNames && m_sPassword.IsEmpty())
      pCallbacks->cbLog(1, "Password is required to encrypt file names", nullptr);
  }
  m_sServerA = m_pTargetFS->m_sServerA;
  m_sRootDirA = m_pTargetFS->m_sRootDirA;
  m_sServerDescrA = "zip: " + m_pTargetFS->m_sServerDescrA;
  // This URL is the first part of the key in the calls to the shared cache manager, so it must be
  // set before AttachUrl and before a path is looked up. An empty URL also tells InitFS that there
  // is nothing to flush.
  m_sTargetUrl = m_pTargetFS->m_Coords.conn.m_sUrlA;
  m_bConnected = true;
  // The target's limit on the length of one name. GetTargetPathLeg treats 0 as no limit.
  m_nMaxNameLen = m_pTargetFS->GetInt(static_cast<eFsProps>(119));
  g_ZipFSCacheManager.AttachUrl(m_sTargetUrl);
  return true;
}

// Without a connection there is nothing to write, and that counts as success. The flag is false
// here because the target stays in use; InitFS and ConnectFS pass true when they are about to give
// it up.
bool ZipFileSys::Commit(TavTermErr& err, CStr& sErr) {
  if (!IsConnected()) return true;
  return FlushCacheFiles(false, err, sErr);
}

bool ZipFileSys::IsConnected() { return m_pTargetFS ? m_pTargetFS->IsConnected() : false; }

// The target gets the callbacks as well because it does the actual transfers. The base class keeps
// them for this object.
void ZipFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) {
  if (m_pTargetFS) m_pTargetFS->SetCallbacks(pCallbacks);
  QzFileSys::SetCallbacks(pCallbacks);
}

// sDir goes to the target untranslated: the root is an ordinary folder of the target under its own
// name, and the translated paths start below it.
bool ZipFileSys::SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("SetRootDir", err, sErr)) return false;
  if (sDir.IsEmpty())
    return Fail(TavTErr_Failure,
                "Cannot compress file system starting at the root folder, use lower level folder",
                err, sErr);
  m_sRootDirA = sDir;
  return m_pTargetFS->SetRootDir(sDir, err, sErr);
}

// A path that starts with "encrypt:" is a source path and is translated first; other paths are
// taken as the target's own. There is no error output, so failures come back as text in place of
// the URL.
TAV::CStringT<char> ZipFileSys::GetResolvedUrl(const CStr& sPath) {
  if (!m_pTargetFS) {
    TAV_ASSERT_EX(false, 0, "ZipFileSys::GetResolvedUrl: not connected", 0);
    return "--file system not connected, report to support--";
  }
  CStr sRest;
  if (StrLeftEqRem(sPath, "encrypt:", sRest)) {
    CStr sTarget;
    TavTermErr err;
    CStr sErr;
    if (!GetTargetPath(sRest, sTarget, err, sErr)) return "GetTargetPath error: " + sErr;
    return m_pTargetFS->GetResolvedUrl(sTarget);
  }
  return m_pTargetFS->GetResolvedUrl(sPath);
}

// The result is never null: without a target it is this object. The target remains owned by
// m_pTargetFS, so the pointer must not be kept across a reconnect or InitFS.
QzFileSys* ZipFileSys::TargetFS() {
  return m_pTargetFS ? static_cast<QzFileSys*>(m_pTargetFS) : this;
}

// --- Names ---------------------------------------------------------------------------

bool ZipFileSys::EncryptString(const CStr& sPlain, CStr& sOut, TavTermErr& err, CStr& sErr) {
  CStr sSealed;
  // The encryption must be repeatable, with equal names and passwords giving equal text.
  // GetTargetPathLeg computes the stored name anew on each call, and GetSourcePathLeg encrypts
  // candidates to compare them; a random salt would make files impossible to find.
  if (!TavEncryptAesRepeatable(sPlain, m_sPassword, sSealed, err, sErr)) return false;
  sOut = TavBase64Encode(sSealed, true);
  return true;
}

// Reverses EncryptString, then checks that the result can be a single name. A decrypted ".." or
// "a/b" would otherwise be joined into a path by GetSourcePath and lead to a different folder.
bool ZipFileSys::DecryptString(const CStr& sStored, CStr& sOut, TavTermErr& err, CStr& sErr) {
  CStr sSealed;
  if (!TavBase64DecodeBinary(sStored.GetRawString(), sStored.GetLength(), sSealed))
    return Fail(TavErrType(18), "Name cannot be decrypted", err, sErr);
  if (!TavDecryptAesRepeatable(sSealed, m_sPassword, sOut, err, sErr)) return false;
  // A source name is one component.
  if (sOut.IsEmpty() || sOut.Find('/') >= 0 || sOut.Find('\0') >= 0 || sOut == "." || sOut == "..")
    return Fail(TavErrType(18), "Name cannot be decrypted", err, sErr);
  return true;
}

// Translates one path component to its stored name: encrypt if switched on, shorten if too long,
// then add the suffix. A component with the cannot-decrypt prefix is already a stored name, so the
// prefix is removed, nothing is added and bRaw is set.
bool ZipFileSys::GetTargetPathLeg(const CStr& sName, CStr& sTarget, bool& bRaw, TavTermErr& err,
                                  CStr& sErr) {
  bRaw = false;
  CStr sRest;
  if (StrLeftEqRem(sName, kZipCannotDecryptPrefix, sRest)) {
    sTarget = sRest;
    bRaw = true;
    return true;
  }
  CStr s = sName;
  if (m_bEncryptNames && !EncryptString(sName, s, err, sErr)) return false;
  // Shortening keeps 6 characters free for the suffix. With a limit of 255, a name of 249
  // characters passes unchanged, while one of 250 is cut to 242 plus "^" plus 6 characters of
  // checksum, which makes 249 again. Limits of 13 or less would leave nothing of the name, so no
  // shortening is done for them.
  if (m_nMaxNameLen != 0 && m_nMaxNameLen < s.GetLength() + 6 && m_nMaxNameLen > 13) {
    // The checksum covers the plain name even when names are encrypted, so it can be looked up
    // among the source names in a folder record.
    const uint32_t nCrc = TavCrc32(sName.GetRawString(), static_cast<uint64_t>(sName.GetLength()));
    // The bytes are laid out lowest first by hand, independent of the machine's byte order.
    // GetSourcePathLeg puts them together in the same order, and the two must stay in step.
    const uint8_t aCrc[4] = {static_cast<uint8_t>(nCrc), static_cast<uint8_t>(nCrc >> 8),
                             static_cast<uint8_t>(nCrc >> 16), static_cast<uint8_t>(nCrc >> 24)};
    s = s.Left(m_nMaxNameLen - 13) + "^" + TavBase64EncodeBinary(aCrc, 4, true);
  }
  sTarget = s + kZipSuffix;
  return true;
}

// Reverses GetTargetPathLeg. A shortened name has lost its end and cannot be computed back, so it
// is searched for in pFolder, the record of the containing folder, which may be null.
bool ZipFileSys::GetSourcePathLeg(const CStr& sTarget, const ZipFolderCacheInfo* pFolder,
                                  CStr& sName, TavTermErr& err, CStr& sErr) {
  // The suffix is taken from the last dot on, so dots inside the source name do no harm.
  const int iDot = sTarget.ReverseFind('.');
  CStr s;
  if (iDot < 0) {
    s.Format("Undefined ZipFileSys suffix: %s", sTarget.GetRawString());
    return Fail(TavErrType(18), s, err, sErr);
  }
  if (sTarget.Mid(iDot) != kZipSuffix) {
    s.Format("Wrong ZipFileSys suffix: %s", sTarget.GetRawString());
    return Fail(TavErrType(18), s, err, sErr);
  }
  const CStr sBase = sTarget.Left(iDot);
  const int n = sBase.GetLength();
  // The "^" of a shortened name stands 7 characters from the end, before the 6 checksum
  // characters. At least 8 characters are required because shortening leaves one or more
  // characters of the name in front of it.
  if (n >= 8 && sBase[n - 7] == '^') {
    TAV::CTavArray<unsigned char> crc;
    if (!TavBase64DecodeBinary(sBase.Right(6), crc)) {
      s.Format("Decode CRC failed: %s", sTarget.GetRawString());
      return Fail(TavTErr_Failure, s, err, sErr);
    }
    // Six base64 characters carry 36 bits, enough for the 4 bytes of a CRC-32.
    if (crc.GetSize() != 4) {
      s.Format("CRC bad length: %d", static_cast<int>(crc.GetSize()));
      return Fail(TavTErr_Failure, s, err, sErr);
    }
    const uint8_t* p = crc.GetData();
    const uint32_t nCrc = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    const CStr sPrefix = sBase.Left(n - 7);
    if (pFolder != nullptr) {
      // Different names can share a checksum, so the kept beginning must match as well. With
      // encrypted names the stored beginning is cipher text, and each candidate is encrypted
      // before the comparison.
      for (const CStr& sCandidate : pFolder->NamesWithCrc(nCrc)) {
        CStr sForm = sCandidate;
        if (m_bEncryptNames && !EncryptString(sCandidate, sForm, err, sErr)) return false;
        if (sForm.Left(sPrefix.GetLength()) == sPrefix) {
          sName = sCandidate;
          return true;
        }
      }
    }
    s.Format("Name cannot be translated: %s", sTarget.GetRawString());
    // NotFound is kept apart from the other errors on purpose of use: ListDir answers it for a
    // regular file by reading the name from the archive itself.
    return Fail(TavTerr_NotFound, s, err, sErr);
  }
  if (m_bEncryptNames) return DecryptString(sBase, sName, err, sErr);
  // A stored name that consists of the suffix alone would give an empty source name.
  if (sBase.IsEmpty()) return Fail(TavErrType(18), "Name cannot be decrypted", err, sErr);
  sName = sBase;
  return true;
}

// Translates a path component by component. A leading slash is kept, while doubled and trailing
// ones are dropped: "/a//b/" becomes "/", the stored form of a, "/" and the stored form of b. An
// empty path stays empty.
bool ZipFileSys::GetTargetPathEx(const CStr& sPath, CStr& sTarget, bool& bRaw, TavTermErr& err,
                                 CStr& sErr) {
  bRaw = false;
  sTarget.Empty();
  const bool bAbsolute = !sPath.IsEmpty() && sPath[0] == '/';
  const int n = sPath.GetLength();
  int nStart = 0;
  bool bFirst = true;
  for (int i = 0; i <= n; i++) {
    if (i < n && sPath[i] != '/') continue;
    if (i > nStart) {
      CStr sLeg;
      if (!GetTargetPathLeg(sPath.Mid(nStart, i - nStart), sLeg, bRaw, err, sErr)) return false;
      if (!bFirst || bAbsolute) sTarget += "/";
      sTarget += sLeg;
      bFirst = false;
      // Below a folder whose name could not be decrypted, the names are stored names too, so
      // translation ends here and the remainder is appended unchanged.
      if (bRaw) {
        // The rest is taken as stored.
        if (i < n) sTarget += sPath.Mid(i);
        return true;
      }
    }
    nStart = i + 1;
  }
  // A path made of slashes alone has no components and stands for the root.
  if (bFirst && bAbsolute) sTarget = "/";
  return true;
}

// The strict form, for operations that do not accept stored names: a path with a cannot-decrypt
// component is refused.
bool ZipFileSys::GetTargetPath(const CStr& sPath, CStr& sTarget, TavTermErr& err, CStr& sErr) {
  bool bRaw = false;
  if (!GetTargetPathEx(sPath, sTarget, bRaw, err, sErr)) return false;
  if (bRaw) return Fail(TavErrType(18), "Name cannot be decrypted", err, sErr);
  return true;
}

// Works from the top down, because a shortened component can only be resolved with the record of
// its parent folder, and that record is filed under the parent's source path.
bool ZipFileSys::GetSourcePath(const CStr& sTarget, CStr& sPath, TavTermErr& err, CStr& sErr) {
  sPath.Empty();
  const bool bAbsolute = !sTarget.IsEmpty() && sTarget[0] == '/';
  CStr sTargetSoFar;
  bool bFirst = true;
  for (const CStr& sLeg : Split(sTarget)) {
    ZipFolderCacheInfo rec;
    // At this point sPath holds the parent's translated path. It is still empty for the first
    // component, which matches the key of the root.
    const bool bRec = g_ZipFSCacheManager.GetFolderInfo(m_sTargetUrl, ZipFolderKey(sPath), rec);
    CStr sName;
    // Collected for the error text, so that the message shows how far into the stored path the
    // translation got.
    sTargetSoFar += (bFirst && !bAbsolute) ? sLeg : "/" + sLeg;
    if (!GetSourcePathLeg(sLeg, bRec ? &rec : nullptr, sName, err, sErr)) {
      sErr.AppendFormat(", in %s", sTargetSoFar.GetRawString());
      return false;
    }
    sPath += (bFirst && !bAbsolute) ? sName : "/" + sName;
    bFirst = false;
  }
  if (bFirst && bAbsolute) sPath = "/";
  return true;
}

// --- Listing and information ------------------------------------------------------------

bool ZipFileSys::ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                         TavTermErr& err, CStr& sErr) {
  // Lists the stored folder on the target, then turns each item into its source name and size.
  // Both come from the folder's record where possible, and from the header of the archive where
  // the record has no valid answer.
  entries.RemoveAll();
  if (!HaveTarget("ListDir", err, sErr)) return false;
  CStr sTargetFolder;
  bool bRaw = false;
  if (!GetTargetPathEx(sPath, sTargetFolder, bRaw, err, sErr)) return false;
  TAV::CTavList<CFileInfo> items;
  if (!m_pTargetFS->ListDir(sTargetFolder, bRecursive, items, err, sErr)) {
    sErr.Insert(0, "Target FS: ");
    return false;
  }
  // The contents of a folder with an undecryptable name are not translated: the call succeeds with
  // an empty list.
  if (bRaw) return true;
  const CStr sKey = ZipFolderKey(sPath);
  ZipFolderCacheInfo rec;
  const bool bCached = g_ZipFSCacheManager.GetFolderInfo(m_sTargetUrl, sKey, rec);
  bool bStateRead = false;
  const ZipFolderCacheInfo* pRec = nullptr;
  // A loaded record is used as it is. Otherwise the folder's state file is read, and if that
  // fails, the partial record in memory still helps. When neither exists pRec stays null, and
  // names and sizes must come from the archives.
  if (bCached && rec.m_bLoaded) {
    pRec = &rec;
  } else {
    ZipFolderCacheInfo fresh;
    TavTermErr e;
    CStr s;
    if (ReadCacheFile(sKey, fresh, e, s)) {
      // Prepares the checksum lookup of the record just read, which GetSourcePathLeg needs for
      // shortened names.
      fresh.InitCrc();
      rec = fresh;
      bStateRead = true;
      pRec = &rec;
    } else if (bCached) {
      pRec = &rec;
    }
  }
  // The new record is built from the items found now, so entries of files that have disappeared
  // from the target are not carried over.
  ZipFolderCacheInfo result;
  bool bHeaderRead = false;
  bool bOldCache = false;
  int nFailures = 0;
  CStr sFailures;
  for (auto* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = items.GetNext(pos);
    if (IsSkippedTargetName(item.sNameA)) continue;
    CFileInfo fi = item;
    // The target's size and checksum describe the archive and not the file inside it, so they must
    // not reach the caller.
    fi.size = 0;
    fi.nCkSumType = 0;
    fi.sCheckSumA.Empty();
    fi.sDisplayName.Empty();
    const bool bFileNotLink = item.bIsFile && !item.bIsLink;
    CStr sName;
    TavTermErr e;
    CStr s;
    bool bDecoded = GetSourcePathLeg(item.sNameA, pRec, sName, e, s);
    // An unresolved shortened name is acceptable for a regular file, whose archive holds the full
    // name. Folders and links have no archive to ask, so for them it counts as a failure.
    if (!bDecoded && !(e.m_eErr == TavTerr_NotFound && bFileNotLink)) {
      nFailures++;
      sFailures.AppendFormat(": %d \"%s\"", nFailures, item.sNameA.GetRawString());
      // Up to three untranslatable names are left out and the listing goes on. The fourth ends it
      // with an error, as happens when the password is wrong.
      if (nFailures >= 4) {
        CStr sText;
        sText.Format("Cannot decrypt file names %s and others", sFailures.GetRawString());
        return Fail(TavTErr_Failure, sText, err, sErr);
      }
      continue;
    }
    // The adapter's own bookkeeping files are hidden from the caller. Seeing the older kind is
    // remembered and passed to the cache manager below.
    if (bDecoded && sName == "qz_zipfs_cache") {
      bOldCache = true;
      continue;
    }
    if (bDecoded && sName == "qz_zipfs_state") continue;
    int64_t nSize = 0;
    if (bFileNotLink) {
      const ZipFileCacheInfo* pKnown = nullptr;
      if (bDecoded && pRec != nullptr) {
        auto it = pRec->m_mapFiles.find(sName);
        // A remembered size counts only while the archive's modification time is unchanged. A
        // different time means the archive was rewritten, and its header is read again.
        if (it != pRec->m_mapFiles.end() && it->second.m_nModTime == item.tMod_s)
          pKnown = &it->second;
      }
      if (pKnown != nullptr) {
        nSize = pKnown->m_nSize;
      } else {
        CStr sEntry;
        // The entry name is requested only when the stored name could not be resolved. A header
        // that cannot be read fails the whole listing.
        if (!ReadZipHeader(sTargetFolder, item.sNameA, nSize, bDecoded ? nullptr : &sEntry, err,
                           sErr))
          return false;
        bHeaderRead = true;
        if (!bDecoded) {
          CStr sPlain = sEntry;
          if (m_bEncryptNames && !DecryptString(sEntry, sPlain, err, sErr)) return false;
          CStr sBack;
          bool bBackRaw = false;
          // The recovered name is translated forward again and must give exactly the stored name.
          // Otherwise the archive belongs to a different name, and listing it would produce a path
          // that leads elsewhere.
          if (!GetTargetPathLeg(sPlain, sBack, bBackRaw, err, sErr)) return false;
          if (sBack != item.sNameA) {
            CStr sText;
            sText.Format("Recovered names are different: \"%s\", \"%s\"",
                         item.sNameA.GetRawString(), sEntry.GetRawString());
            return Fail(TavTErr_Failure, sText, err, sErr);
          }
          sName = sPlain;
        }
      }
    }
    fi.sNameA = sName;
    fi.size = nSize;
    // Folders and links are recorded too, with size 0, because their shortened names can be
    // resolved only through this record.
    result.PutItem(sName, item.tMod_s, nSize);
    entries.AddTail(fi);
  }
  // The shared record is replaced only if this call learned something, from the state file or from
  // a header. bHeaderRead is passed on separately because data from headers was not in the record
  // used.
  if (bStateRead || bHeaderRead)
    g_ZipFSCacheManager.ReplaceFolderInfo(m_sTargetUrl, sKey, bHeaderRead, true, bOldCache, result);
  return true;
}

// Takes times and attributes from the target and finds the source size in three steps, cheapest
// first: the record in memory, the folder's state file, the archive header.
bool ZipFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("GetInfo", err, sErr)) return false;
  CStr sTarget;
  bool bRaw = false;
  if (!GetTargetPathEx(sPath, sTarget, bRaw, err, sErr)) return false;
  CFileInfo ti;
  if (!m_pTargetFS->GetInfo(sTarget, ti, err, sErr)) return false;
  info = ti;
  info.sNameA.Empty();
  info.size = 0;
  info.nCkSumType = 0;
  info.sCheckSumA.Empty();
  info.sDisplayName.Empty();
  // Folders, links and stored names are finished here, with size 0.
  if (!(ti.bIsFile && !ti.bIsLink) || bRaw) return true;
  // Trailing slashes are removed before the path is divided, so "/a/b/" and "/a/b" use the same
  // folder key and name.
  const CStr sFolder = ZipFolderKey(ZipFolderOf(ZipFolderKey(sPath)));
  const CStr sName = ZipNameOf(ZipFolderKey(sPath));
  ZipFileCacheInfo item;
  bool bHave = g_ZipFSCacheManager.GetFileInfo(m_sTargetUrl, sFolder, sName, item) &&
               item.m_nModTime == ti.tMod_s;
  if (!bHave) {
    ZipFolderCacheInfo rec;
    const bool bRec = g_ZipFSCacheManager.GetFolderInfo(m_sTargetUrl, sFolder, rec);
    // A record already marked as loaded has the state file's contents, so reading the file again
    // would bring nothing new.
    if (!bRec || !rec.m_bLoaded) {
      ZipFolderCacheInfo fresh;
      TavTermErr e;
      CStr s;
      if (ReadCacheFile(sFolder, fresh, e, s)) {
        g_ZipFSCacheManager.AddCacheFolderInfo(m_sTargetUrl, sFolder, bRec, true, fresh);
        bHave = g_ZipFSCacheManager.GetFileInfo(m_sTargetUrl, sFolder, sName, item) &&
                item.m_nModTime == ti.tMod_s;
      }
    }
  }
  if (!bHave) {
    int64_t nSize = 0;
    if (!ReadZipHeader(ZipFolderOf(sTarget), ZipNameOf(sTarget), nSize, nullptr, err, sErr))
      return false;
    // The time stored is the one the target reports, so the next call finds the size in memory
    // until the archive changes.
    item.m_nModTime = ti.tMod_s;
    item.m_nSize = nSize;
    g_ZipFSCacheManager.UpdateFileInfo(m_sTargetUrl, sFolder, sName, item);
  }
  info.size = item.m_nSize;
  return true;
}

bool ZipFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                  int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("GetFreeDiskSpace", err, sErr)) return false;
  CStr sTarget;
  if (!GetTargetPath(sPath, sTarget, err, sErr)) return false;
  return m_pTargetFS->GetFreeDiskSpace(sTarget, nFree, nTotal, nAvail, err, sErr);
}

// If the target says no to property 129, every path is accepted without asking it. Otherwise it
// checks the translated path, since the stored name is the one it has to accept.
bool ZipFileSys::CheckNewPath(const CStr& sPath, bool bFolder, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("CheckNewPath", err, sErr)) return false;
  if (!m_pTargetFS->GetBool(static_cast<eFsProps>(129))) return true;
  CStr sTarget;
  if (!GetTargetPath(sPath, sTarget, err, sErr)) return false;
  return m_pTargetFS->CheckNewPath(sTarget, bFolder, err, sErr);
}

// --- Namespace operations -----------------------------------------------------------------

bool ZipFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("MoveFile", err, sErr)) return false;
  CStr sTargetFrom, sTargetTo;
  bool bRawFrom = false, bRawTo = false;
  if (!GetTargetPathEx(sFrom, sTargetFrom, bRawFrom, err, sErr) ||
      !GetTargetPathEx(sTo, sTargetTo, bRawTo, err, sErr))
    return false;
  // Both paths must be of the same kind, stored or translated. A mixed move is refused with an
  // empty error text.
  if (bRawFrom != bRawTo) {
    err = TavTErr_Failure;
    sErr.Empty();
    return false;
  }
  if (!m_pTargetFS->MoveFile(sTargetFrom, sTargetTo, err, sErr)) return false;
  // The cache is filed by source names, so a move between stored names does not touch it. It is
  // updated after the target has succeeded, and a failed move leaves the records as they were.
  if (!bRawFrom) {
    const CStr sF = ZipFolderKey(sFrom), sT = ZipFolderKey(sTo);
    g_ZipFSCacheManager.MoveFile(m_sTargetUrl, ZipFolderOf(sF), ZipNameOf(sF), ZipFolderOf(sT),
                                 ZipNameOf(sT));
  }
  return true;
}

// Both paths must be translatable, since the cached records move from one source path to the
// other.
bool ZipFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("MoveFolder", err, sErr)) return false;
  CStr sTargetFrom, sTargetTo;
  if (!GetTargetPath(sFrom, sTargetFrom, err, sErr) || !GetTargetPath(sTo, sTargetTo, err, sErr))
    return false;
  if (!m_pTargetFS->MoveFolder(sTargetFrom, sTargetTo, err, sErr)) return false;
  g_ZipFSCacheManager.MoveFolder(m_sTargetUrl, ZipFolderKey(sFrom), ZipFolderKey(sTo));
  return true;
}

bool ZipFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("DeleteFile", err, sErr)) return false;
  CStr sTarget;
  bool bRaw = false;
  if (!GetTargetPathEx(sPath, sTarget, bRaw, err, sErr)) return false;
  if (!m_pTargetFS->DeleteFile(sTarget, err, sErr)) return false;
  // A stored name has no entry under a source name, so there is nothing to remove.
  if (!bRaw) {
    const CStr s = ZipFolderKey(sPath);
    g_ZipFSCacheManager.DeleteFile(m_sTargetUrl, ZipFolderOf(s), ZipNameOf(s));
  }
  return true;
}

bool ZipFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("MakeFolder", err, sErr)) return false;
  CStr sTarget;
  if (!GetTargetPath(sPath, sTarget, err, sErr)) return false;
  if (!m_pTargetFS->MakeFolder(sTarget, err, sErr)) return false;
  // Done after the target has created the folder, so a failed call leaves no record behind.
  g_ZipFSCacheManager.MakeFolder(m_sTargetUrl, ZipFolderKey(sPath));
  return true;
}

bool ZipFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("DeleteFolder", err, sErr)) return false;
  CStr sTarget;
  bool bRaw = false;
  if (!GetTargetPathEx(sPath, sTarget, bRaw, err, sErr)) return false;
  if (!bRaw) {
    CStr sState;
    if (!AddCacheFileNameToTargetPath("qz_zipfs_state", sTarget, sState, err, sErr)) return false;
    TavTermErr e;
    CStr s;
    // The state file is hidden from listings, so a caller emptying the folder cannot know of it,
    // and a target that deletes only empty folders would refuse. The result is ignored because the
    // file may not exist; DeleteFolder below decides the outcome.
    m_pTargetFS->DeleteFile(sState, e, s);
  }
  const bool bOk = m_pTargetFS->DeleteFolder(sTarget, err, sErr);
  if (bOk && !bRaw) {
    const CStr s = ZipFolderKey(sPath);
    g_ZipFSCacheManager.DeleteFolder(m_sTargetUrl, s);
  }
  return bOk;
}

// --- Operations that only translate their paths ----------------------------------------

#define ZIP_FORWARD(op, path, call)                           \
  if (!HaveTarget(op, err, sErr)) return false;               \
  CStr sTarget;                                               \
  if (!GetTargetPath(path, sTarget, err, sErr)) return false; \
  return m_pTargetFS->call

// ZIP_FORWARD declares sTarget in the function's own scope and uses err and sErr by name. It can
// therefore appear once per function, the parameters must keep these names, and the call argument
// refers to sTarget.
bool ZipFileSys::GetLinkInfo(const CStr& sPath, CStr& sLinkTarget, bool& bDrillDown,
                             TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("GetLinkInfo", sPath, GetLinkInfo(sTarget, sLinkTarget, bDrillDown, err, sErr));
}

bool ZipFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                   CStr& sErr) {
  ZIP_FORWARD("GetLinkTargetInfo", sPath, GetLinkTargetInfo(sTarget, info, err, sErr));
}

// Only the place of the link is translated. Its text is stored as given.
bool ZipFileSys::CreateLink(const CStr& sLinkPath, const CStr& sLinkText, TavTermErr& err,
                            CStr& sErr) {
  ZIP_FORWARD("CreateLink", sLinkPath, CreateLink(sTarget, sLinkText, err, sErr));
}

bool ZipFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("DeleteLink", sPath, DeleteLink(sTarget, err, sErr));
}

// Written out because ZIP_FORWARD translates a single path. The target copies the finished
// archive, with no unpacking here.
bool ZipFileSys::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                            CStr& sErr) {
  if (!HaveTarget("CopyFileFs", err, sErr)) return false;
  CStr sTargetFrom, sTargetTo;
  if (!GetTargetPath(sFrom, sTargetFrom, err, sErr) || !GetTargetPath(sTo, sTargetTo, err, sErr))
    return false;
  return m_pTargetFS->CopyFileFs(sTargetFrom, sTargetTo, info, err, sErr);
}

bool ZipFileSys::GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                                CStr& sErr) {
  ZIP_FORWARD("GetFileModTime", sPath, GetFileModTime(sTarget, tMod, tCre, err, sErr));
}

// Setting the time must also update the cached one, or ListDir and GetInfo would take the archive
// for changed and read its header again.
bool ZipFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                CStr& sErr) {
  if (!HaveTarget("SetFileModTime", err, sErr)) return false;
  CStr sTarget;
  if (!GetTargetPath(sPath, sTarget, err, sErr)) return false;
  if (!m_pTargetFS->SetFileModTime(sTarget, tMod, tCre, err, sErr)) return false;
  // The archive's new time is the one the target reports from now on.
  uint32_t tNow = tMod, tCreNow = 0;
  TavTermErr e;
  CStr s;
  // The time is read back because a target may round it: if 1001 is set and 1000 is stored, the
  // cache must hold 1000 to match later. If reading back fails, the requested time is used.
  if (!m_pTargetFS->GetFileModTime(sTarget, tNow, tCreNow, e, s)) tNow = tMod;
  const CStr sKey = ZipFolderKey(sPath);
  g_ZipFSCacheManager.UpdateFileModTime(m_sTargetUrl, ZipFolderOf(sKey), ZipNameOf(sKey), tNow);
  return true;
}

bool ZipFileSys::GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre,
                                  TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("GetFolderModTime", sPath, GetFolderModTime(sTarget, tMod, tCre, err, sErr));
}

bool ZipFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                  CStr& sErr) {
  ZIP_FORWARD("SetFolderModTime", sPath, SetFolderModTime(sTarget, tMod, tCre, err, sErr));
}

bool ZipFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("SetAttributes", sPath, SetAttributes(sTarget, dwAttrs, err, sErr));
}

bool ZipFileSys::GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("GetFileOwnerACL", sPath, GetFileOwnerACL(sTarget, sOwnerAcl, err, sErr));
}

bool ZipFileSys::SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                                 CStr& sErr) {
  ZIP_FORWARD("SetFileOwnerACL", sPath, SetFileOwnerACL(sTarget, sOwnerAcl, err, sErr));
}

bool ZipFileSys::GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("GetFileOwner", sPath, GetFileOwner(sTarget, sOwner, err, sErr));
}

bool ZipFileSys::SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("SetFileOwner", sPath, SetFileOwner(sTarget, sOwner, err, sErr));
}

bool ZipFileSys::GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("GetFileACL", sPath, GetFileACL(sTarget, sAcl, err, sErr));
}

bool ZipFileSys::SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("SetFileACL", sPath, SetFileACL(sTarget, sAcl, err, sErr));
}

bool ZipFileSys::GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                                  CStr& sErr) {
  ZIP_FORWARD("GetExtendedAttrs", sPath, GetExtendedAttrs(sTarget, attrs, err, sErr));
}

bool ZipFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                  TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("SetExtendedAttrs", sPath, SetExtendedAttrs(sTarget, attrs, err, sErr));
}

bool ZipFileSys::PostCopyFolderOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                          TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("PostCopyFolderOperations", sPath,
              PostCopyFolderOperations(sTarget, nFlags, sOut, err, sErr));
}

bool ZipFileSys::PostCopyFileOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                        TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("PostCopyFileOperations", sPath,
              PostCopyFileOperations(sTarget, nFlags, sOut, err, sErr));
}

bool ZipFileSys::StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  ZIP_FORWARD("StartMonitoring", sPath, StartMonitoring(sTarget, err, sErr));
}

#undef ZIP_FORWARD

bool ZipFileSys::StopMonitoring(TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("StopMonitoring", err, sErr)) return false;
  return m_pTargetFS->StopMonitoring(err, sErr);
}

// Translates the target's changed paths to source paths. The caller's list is cleared only after
// the target has answered, so a failed call leaves it untouched.
bool ZipFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                 CStr& sErr) {
  if (!HaveTarget("GetChangedItems", err, sErr)) return false;
  TAV::CTavList<CFsItemChange> raw;
  if (!m_pTargetFS->GetChangedItems(raw, err, sErr)) return false;
  changes.RemoveAll();
  for (auto* pos = raw.GetHeadPosition(); pos != nullptr;) {
    CFsItemChange change = raw.GetNext(pos);
    CStr sSource;
    TavTermErr e;
    CStr s;
    // Paths that cannot be translated are dropped without an error, for example foreign files
    // without the suffix or shortened names missing from the cached record.
    if (!GetSourcePath(change.m_sPath, sSource, e, s)) continue;
    const CStr sName = ZipNameOf(sSource);
    // Writes to the adapter's own bookkeeping files are not changes to the user's data.
    if (sName == "qz_zipfs_cache" || sName == "qz_zipfs_state") continue;
    change.m_sPath = sSource;
    changes.AddTail(change);
  }
  return true;
}
