// encrypted-file-sys.cpp: the overlay's life cycle, properties, connection
// and the operations that only translate their paths and forward them
// (encrypted-file-sys.h).
#include "backends/encrypted/encrypted-file-sys.h"

#include <openssl/evp.h>

#include "filesys/qz-fs-utils.h"

namespace {

using CStr = TAV::CStringT<char>;

// Used for property 106 when there is no target or it reports zero or less.
constexpr int kDefaultChunk = 32768;

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

// Translates one path (refusing marked components) and runs `fn` with the
// stored path on the target.
template <class Fn>
bool Forward(EncryptedFileSys& fs, const char* pszOp, const CStr& sPath, TavTermErr& err,
             CStr& sErr, Fn fn) {
  // The target is tested here, so the lambdas passed as fn can use m_pTargetFS without a test of
  // their own. fn runs before this returns, which lets it capture the caller's locals by
  // reference.
  if (!fs.m_pTargetFS)
    return Fail(TavTErr_Failure, CStr(pszOp) + ": disconnected Target FS", err, sErr);
  CStr sTarget;
  if (!fs.GetTargetPath(sPath, sTarget, err, sErr)) return false;
  return fn(sTarget);
}

// The same with two paths.
template <class Fn>
bool Forward2(EncryptedFileSys& fs, const char* pszOp, const CStr& sFrom, const CStr& sTo,
              TavTermErr& err, CStr& sErr, Fn fn) {
  if (!fs.m_pTargetFS)
    return Fail(TavTErr_Failure, CStr(pszOp) + ": disconnected Target FS", err, sErr);
  CStr sTargetFrom, sTargetTo;
  if (!fs.GetTargetPath(sFrom, sTargetFrom, err, sErr)) return false;
  // Both paths are translated before fn runs, so a bad destination is refused before the target
  // has moved or copied anything.
  if (!fs.GetTargetPath(sTo, sTargetTo, err, sErr)) return false;
  return fn(sTargetFrom, sTargetTo);
}

// The same accepting marked components (the stored item is reached).
template <class Fn>
bool ForwardEx(EncryptedFileSys& fs, const char* pszOp, const CStr& sPath, TavTermErr& err,
               CStr& sErr, Fn fn) {
  if (!fs.m_pTargetFS)
    return Fail(TavTErr_Failure, CStr(pszOp) + ": disconnected Target FS", err, sErr);
  CStr sTarget;
  bool bUndecryptable = false;
  // The flag is left unread on purpose of reaching the stored item: DeleteFile and DeleteFolder
  // come through here, so an entry listed under a marked name can still be removed.
  if (!fs.GetTargetPathEx(sPath, sTarget, bUndecryptable, err, sErr)) return false;
  return fn(sTarget);
}

}  // namespace

// A stored file is 32 bytes longer than its plain form: 1032 stored bytes are shown as 1000.
// Folders and links keep their size. Each call subtracts again, so it must run once per freshly
// filled info.
void QzEncryptedToDecryptedFileSize(CFileInfo& info) {
  if (info.bIsFile && !info.bIsLink) info.size -= 32;
}

EncryptedFileSys::EncryptedFileSys() { InitFS(true); }

EncryptedFileSys::~EncryptedFileSys() { InitFS(false); }

bool EncryptedFileSys::HaveTarget(const char* pszOp, TavTermErr& err, CStr& sErr) {
  if (m_pTargetFS) return true;
  return Fail(TavTErr_Failure, CStr(pszOp) + ": disconnected Target FS", err, sErr);
}

// Shared by the constructor, the destructor and resets. It clears the password and both encryption
// switches too, so these have to be set again before the next ConnectFS. m_pCipherCtx is read even
// on the constructor's call and must by then be null or a valid context.
void EncryptedFileSys::InitFS(bool bFromConstructor) {
  m_bEncryptBodies = false;
  m_bEncryptPaths = false;
  m_sEncryptionPasswd.Empty();
  // The target is reset while it is still held; after Free there is nothing left to call. During
  // construction no target exists yet, so the step is skipped.
  if (!bFromConstructor && m_pTargetFS) m_pTargetFS->InitFS(false);
  m_pTargetFS.Free();
  m_bufIO.Init(false);
  if (m_pCipherCtx != nullptr) EVP_CIPHER_CTX_free(m_pCipherCtx);
  m_pCipherCtx = nullptr;
  m_nEncrLength = 0;
  m_nEncrConsumed = 0;
  m_nPlainSize = 0;
  m_bEndOfPlain = false;
  m_nCarryPos = 0;
  m_nCarryLen = 0;
  m_nPendingReqs = 0;
  m_nPlainOut = 0;
  QzFileSys::InitFS(bFromConstructor);
}

// The copy is blank: password, switches and target are not carried over, so the caller sets the
// properties and connects it anew.
QzFileSys* EncryptedFileSys::Clone() { return new EncryptedFileSys(); }

// The listed properties are answered by the overlay whatever the target says. The others are the
// target's to answer, and false without one.
bool EncryptedFileSys::GetBool(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 20:
    case 26:
    case 27:
    case 51:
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

// Name, URL prefix and icon are the overlay's own, so they can be read before ConnectFS. The
// remaining strings come from the target, or are empty without one.
TAV::CStringT<char> EncryptedFileSys::GetStr(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 0:
      return "Encrypted FS";
    case 1:
      return "encr://";
    case 4:
      return "fs_encr.svg";
    default:
      return m_pTargetFS ? m_pTargetFS->GetStr(nProp) : CStr();
  }
}

int EncryptedFileSys::GetInt(eFsProps nProp) {
  switch (static_cast<int>(nProp)) {
    case 106: {
      // A target that names no chunk gets the usual one: callers size
      // buffers and divide by this number.
      const int n = m_pTargetFS ? m_pTargetFS->GetInt(nProp) : 0;
      return n > 0 ? n : kDefaultChunk;
    }
    case 107:
      return m_pTargetFS ? m_pTargetFS->GetInt(nProp) : 0;
    case 110:
      // The 20 applies just when there is no target; a zero from a connected target is passed on,
      // unlike the chunk size above.
      return m_pTargetFS ? m_pTargetFS->GetInt(nProp) : 20;
    case 132:
      return 10;
    default:
      // Other numbers are not asked of the target, in contrast to GetBool and GetStr. A target's
      // integer property needs a case of its own here to become visible.
      return 0;
  }
}

// 139 switches the encryption of bodies and 140 that of names, each on for a nonzero value. The
// two are independent; ConnectFS logs a warning when they differ.
void EncryptedFileSys::SetPropInt(eFsProps nProp, int nValue) {
  if (nProp == 139) {
    m_bEncryptBodies = nValue != 0;
  } else if (nProp == 140) {
    m_bEncryptPaths = nValue != 0;
  } else {
    TAV_ASSERT_EX(false, 0, "EncryptedFileSys::SetPropInt: unknown property", 0);
  }
}

void EncryptedFileSys::SetPropBool(eFsProps nProp, bool bValue) {
  // The folder options' switches arrive in either form.
  if (nProp == 139 || nProp == 140) {
    SetPropInt(nProp, bValue ? 1 : 0);
  } else {
    // Other switches go to the base class, whereas SetPropInt and SetPropStrA assert on a number
    // they do not know.
    QzFileSys::SetPropBool(nProp, bValue);
  }
}

void EncryptedFileSys::SetPropStrA(eFsProps nProp, const CStr& sValue) {
  if (nProp == 141) {
    // Name translation reads the password on each call, so a change takes effect at once, even on
    // a connected overlay: paths then map to other stored names.
    m_sEncryptionPasswd = sValue;
  } else {
    TAV_ASSERT_EX(false, 0, "EncryptedFileSys::SetPropStrA: unknown property", 0);
  }
}

bool EncryptedFileSys::ListServers(const QzFolderCoords& coords,
                                   TAV::CTavList<QzConnectInfo>& servers,
                                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("ListServers", err, sErr)) return false;
  return m_pTargetFS->ListServers(coords, servers, pCallbacks, err, sErr);
}

// Needs the password and the switches set beforehand. The connection is made for the target, and
// the overlay then takes over its server, root and description.
bool EncryptedFileSys::ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                                 TavTermErr& err, CStr& sErr) {
  m_Coords = coords;
  QzFileSys::SetCallbacks(pCallbacks);
  // Tested before the old target is dropped, so a missing password leaves an existing target in
  // place. It is demanded even when both switches are off.
  if (m_sEncryptionPasswd.IsEmpty())
    return Fail(TavTErr_Failure, "Empty Password in Encrypted FS", err, sErr);
  if (m_pTargetFS) m_pTargetFS->InitFS(false);
  m_pTargetFS.Free();
  // The new target stays in a local pointer until the connection succeeds. Detach then hands it to
  // m_pTargetFS, so the two do not own it at once.
  TAV::CTavAutoPtr<QzFileSys> pTarget;
  if (!QzConnectAnyFS(coords, pCallbacks, pTarget, err, sErr)) return false;
  m_pTargetFS.Attach(pTarget.Detach());
  m_sServerA = m_pTargetFS->m_sServerA;
  m_sRootDirA = m_pTargetFS->m_sRootDirA;
  m_sServerDescrA = "Encrypted: " + m_pTargetFS->m_sServerDescrA;
  // True when exactly one switch is on. This is a warning to the log and does not stop the
  // connection; with both on or both off nothing is logged.
  if (pCallbacks != nullptr && m_bEncryptPaths != m_bEncryptBodies) {
    pCallbacks->cbLog(
        1,
        m_bEncryptPaths
            ? CStr("Only File Names are encrypted, but not File Bodies, this provides no secrecy "
                   "at all. Get into Left/Right Options and click option to Encrypt both Names "
                   "and Bodies")
            : CStr("Only File Bodies are encrypted, but not File Names, this provides not "
                   "enough secrecy. Get into Left/Right Options and click option to Encrypt "
                   "both Names and Bodies"),
        nullptr);
  }
  m_bConnected = true;
  return true;
}

// Asks the target rather than m_bConnected, so a connection lost below shows here as well.
bool EncryptedFileSys::IsConnected() { return m_pTargetFS ? m_pTargetFS->IsConnected() : false; }

void EncryptedFileSys::SetCallbacks(ICopyCallbacks* pCallbacks) {
  // The target makes its own calls to the callbacks, so it has to learn of a change along with the
  // base class.
  if (m_pTargetFS) m_pTargetFS->SetCallbacks(pCallbacks);
  QzFileSys::SetCallbacks(pCallbacks);
}

bool EncryptedFileSys::SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("SetRootDir", err, sErr)) return false;
  if (sDir.IsEmpty()) {
    return Fail(TavTErr_Failure,
                "Cannot encrypt file system starting at the root folder, use lower level folder",
                err, sErr);
  }
  if (!QzFileSys::SetRootDir(sDir, err, sErr)) return false;
  // The root goes to the target as given, without encryption: the folders leading to it have plain
  // names, and name encryption starts below it.
  return m_pTargetFS->SetRootDir(sDir, err, sErr);
}

TAV::CStringT<char> EncryptedFileSys::GetResolvedUrl(const CStr& sPath) {
  if (!m_pTargetFS || !m_bConnected) {
    TAV_ASSERT_EX(false, 0, "m_pTargetFS && m_bConnected", 0);
    return "--file system not connected, report to support--";
  }
  static const char kPrefix[] = "encrypt:";
  // A path without the prefix is taken as already stored. "encrypt:/a" loses its first 8
  // characters, and "/a" is translated, so the part after the prefix must begin with a slash.
  if (sPath.Left(sizeof(kPrefix) - 1) != kPrefix) return m_pTargetFS->GetResolvedUrl(sPath);
  CStr sTarget, sErr;
  TavTermErr err;
  // There is no error parameter, so a failure comes back as text in place of the URL.
  if (!GetTargetPath(sPath.Mid(sizeof(kPrefix) - 1), sTarget, err, sErr))
    return "GetTargetPath error: " + sErr;
  return m_pTargetFS->GetResolvedUrl(sTarget);
}

QzFileSys* EncryptedFileSys::TargetFS() {
  // Falls back to the overlay itself, so the result is not null. The pointer is borrowed: InitFS
  // and ConnectFS release the target, and it should not be kept across them.
  return m_pTargetFS ? static_cast<QzFileSys*>(m_pTargetFS) : static_cast<QzFileSys*>(this);
}

bool EncryptedFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                        int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  return Forward(*this, "GetFreeDiskSpace", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->GetFreeDiskSpace(t, nFree, nTotal, nAvail, err, sErr);
  });
}

bool EncryptedFileSys::CheckNewPath(const CStr& sPath, bool bFolder, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("CheckNewPath", err, sErr)) return false;
  // Asks the target, not the overlay's own GetBool, which answers true for 129 in any case. A
  // target without this property accepts each path, and the path is not even translated.
  if (!m_pTargetFS->GetBool(eFsProps(129))) return true;
  return Forward(*this, "CheckNewPath", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->CheckNewPath(t, bFolder, err, sErr); });
}

bool EncryptedFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  // Both ends are translated, so a rename gives the target the encrypted form of the new name, and
  // a marked name is refused on either side.
  return Forward2(*this, "MoveFile", sFrom, sTo, err, sErr, [&](const CStr& f, const CStr& t) {
    return m_pTargetFS->MoveFile(f, t, err, sErr);
  });
}

bool EncryptedFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  return Forward2(*this, "MoveFolder", sFrom, sTo, err, sErr, [&](const CStr& f, const CStr& t) {
    return m_pTargetFS->MoveFolder(f, t, err, sErr);
  });
}

bool EncryptedFileSys::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info,
                                  TavTermErr& err, CStr& sErr) {
  // The target copies the stored body as it is; nothing is decrypted on the way.
  return Forward2(*this, "CopyFileFs", sFrom, sTo, err, sErr, [&](const CStr& f, const CStr& t) {
    return m_pTargetFS->CopyFileFs(f, t, info, err, sErr);
  });
}

bool EncryptedFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  // Accepts marked names, unlike most operations here, so that items whose names do not decrypt
  // can be cleaned up. The same holds for DeleteFolder.
  return ForwardEx(*this, "DeleteFile", sPath, err, sErr,
                   [&](const CStr& t) { return m_pTargetFS->DeleteFile(t, err, sErr); });
}

bool EncryptedFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return ForwardEx(*this, "DeleteFolder", sPath, err, sErr,
                   [&](const CStr& t) { return m_pTargetFS->DeleteFolder(t, err, sErr); });
}

bool EncryptedFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  // A marked name is refused, so a new folder's name is one that can be encrypted from its plain
  // form.
  return Forward(*this, "MakeFolder", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->MakeFolder(t, err, sErr); });
}

bool EncryptedFileSys::GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown,
                                   TavTermErr& err, CStr& sErr) {
  // sTarget is the link's text as the target reports it, not the stored path, which is t. It is
  // not decrypted, matching CreateLink, which does not encrypt it.
  return Forward(*this, "GetLinkInfo", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->GetLinkInfo(t, sTarget, bDrillDown, err, sErr);
  });
}

bool EncryptedFileSys::GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                         CStr& sErr) {
  return Forward(*this, "GetLinkTargetInfo", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->GetLinkTargetInfo(t, info, err, sErr); });
}

bool EncryptedFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                                  CStr& sErr) {
  // Just the place of the link is translated. The text it points to is handed over as given.
  return Forward(*this, "CreateLink", sLinkPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->CreateLink(t, sTarget, err, sErr); });
}

bool EncryptedFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return Forward(*this, "DeleteLink", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->DeleteLink(t, err, sErr); });
}

bool EncryptedFileSys::GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre,
                                      TavTermErr& err, CStr& sErr) {
  // Times, attributes, owners and ACLs pass through unchanged in both directions; in this group of
  // calls the path alone is translated.
  return Forward(*this, "GetFileModTime", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->GetFileModTime(t, tMod, tCre, err, sErr);
  });
}

bool EncryptedFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre,
                                      TavTermErr& err, CStr& sErr) {
  return Forward(*this, "SetFileModTime", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->SetFileModTime(t, tMod, tCre, err, sErr);
  });
}

bool EncryptedFileSys::GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre,
                                        TavTermErr& err, CStr& sErr) {
  return Forward(*this, "GetFolderModTime", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->GetFolderModTime(t, tMod, tCre, err, sErr);
  });
}

bool EncryptedFileSys::SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre,
                                        TavTermErr& err, CStr& sErr) {
  return Forward(*this, "SetFolderModTime", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->SetFolderModTime(t, tMod, tCre, err, sErr);
  });
}

bool EncryptedFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err,
                                     CStr& sErr) {
  return Forward(*this, "SetAttributes", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->SetAttributes(t, dwAttrs, err, sErr); });
}

bool EncryptedFileSys::GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err,
                                       CStr& sErr) {
  return Forward(*this, "GetFileOwnerACL", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->GetFileOwnerACL(t, sOwnerAcl, err, sErr);
  });
}

bool EncryptedFileSys::SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                                       CStr& sErr) {
  return Forward(*this, "SetFileOwnerACL", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->SetFileOwnerACL(t, sOwnerAcl, err, sErr);
  });
}

bool EncryptedFileSys::GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) {
  return Forward(*this, "GetFileOwner", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->GetFileOwner(t, sOwner, err, sErr); });
}

bool EncryptedFileSys::SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err,
                                    CStr& sErr) {
  return Forward(*this, "SetFileOwner", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->SetFileOwner(t, sOwner, err, sErr); });
}

bool EncryptedFileSys::GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  return Forward(*this, "GetFileACL", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->GetFileACL(t, sAcl, err, sErr); });
}

bool EncryptedFileSys::SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err,
                                  CStr& sErr) {
  return Forward(*this, "SetFileACL", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->SetFileACL(t, sAcl, err, sErr); });
}

bool EncryptedFileSys::GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs,
                                        TavTermErr& err, CStr& sErr) {
  // Names and values of the attributes are those held by the target; neither encryption switch
  // affects them.
  return Forward(*this, "GetExtendedAttrs", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->GetExtendedAttrs(t, attrs, err, sErr); });
}

bool EncryptedFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                        TavTermErr& err, CStr& sErr) {
  return Forward(*this, "SetExtendedAttrs", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->SetExtendedAttrs(t, attrs, err, sErr); });
}

bool EncryptedFileSys::PostCopyFolderOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                                TavTermErr& err, CStr& sErr) {
  // sOut is filled by the target and returned as it comes, so a path inside it would be in stored
  // form when names are encrypted.
  return Forward(*this, "PostCopyFolderOperations", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->PostCopyFolderOperations(t, nFlags, sOut, err, sErr);
  });
}

bool EncryptedFileSys::PostCopyFileOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                              TavTermErr& err, CStr& sErr) {
  return Forward(*this, "PostCopyFileOperations", sPath, err, sErr, [&](const CStr& t) {
    return m_pTargetFS->PostCopyFileOperations(t, nFlags, sOut, err, sErr);
  });
}

bool EncryptedFileSys::StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  // The target watches the stored path and reports stored names, which GetChangedItems turns back
  // into plain ones.
  return Forward(*this, "StartMonitoring", sPath, err, sErr,
                 [&](const CStr& t) { return m_pTargetFS->StartMonitoring(t, err, sErr); });
}

bool EncryptedFileSys::StopMonitoring(TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("StopMonitoring", err, sErr)) return false;
  return m_pTargetFS->StopMonitoring(err, sErr);
}

void EncryptedFileSys::OpenRequest() {
  // Has no way to report an error, so without a target it does nothing.
  if (m_pTargetFS) m_pTargetFS->OpenRequest();
}
