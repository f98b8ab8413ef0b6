// qz-connect-info-forms.cpp: the Tic and Tix forms of a connection
// description and its string form (qz-connect-info.h, FORMAT.md).
//
// Writers put the members in each form's fixed order; readers take them in
// any order from the shared table of tags and keys, skip what they do not
// know, then convert the fields of older records (user ids under older
// tags, an SFTP key kept in the refresh-token members, a clear password,
// the storage-class flags, the "gdocs://" scheme).
#include "filesys/qz-connect-info-fields.h"
#include "filesys/qz-folder-coords-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/sys/tav-log.h"

using namespace qz_conn_forms;
using qz_folder_forms::FailQuotedTixName;
using qz_folder_forms::PutTixBoolLine;
using qz_folder_forms::PutTixRecordLine;

namespace {

// The Tic writing order; 0 ends it. 'j', 'G' and 'H' (the in-memory
// secrets) are written only when asked for.
const unsigned char kTicOrder[] = {
    'R',  '1',  'j',  'J',  'P',  'k',  'a',  'm',  'M',  'c',  '3',  'b',  't',  'w',
    'z',  'Z',  'l',  'n',  'N',  'o',  'L',  '8',  '9',  0x90, 0x91, 'G',  'H',  'K',
    'O',  'E',  'X',  'y',  'Y',  'B',  '7',  0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x87,
    0x88, 0x89, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0};

bool IsPlainSecretTag(unsigned char ch) { return ch == 'j' || ch == 'G' || ch == 'H'; }

bool PutTicField(TavStream& stream, const QzConnectInfo& ci, const CConnField& f, TavTermErr& err,
                 CStr& sErr) {
  const char chTag = static_cast<char>(f.chTic);
  switch (f.kind) {
    case EKind::Text:
      return stream.PutChar(f.chTic, err, sErr) && PutTicCStringA(stream, ci.*f.pText, err, sErr);
    case EKind::Flag:
      return PutTicBool(stream, chTag, ci.*f.pFlag, err, sErr);
    case EKind::Int:
      return PutTicInt32No(stream, chTag, ci.*f.pInt, err, sErr);
  }
  return false;
}

bool GetTicField(TavStream& stream, QzConnectInfo& ci, const CConnField& f, TavTermErr& err,
                 CStr& sErr) {
  const char chTag = static_cast<char>(f.chTic);
  switch (f.kind) {
    case EKind::Text:
      return GetTicCStringA(stream, chTag, ci.*f.pText, err, sErr);
    case EKind::Flag:
      return GetTicBool(stream, chTag, ci.*f.pFlag, err, sErr);
    case EKind::Int:
      return GetTicInt32No(stream, chTag, '=', '|', ci.*f.pInt, err, sErr);
  }
  return false;
}

// Older records wrote a flag ("=0|", "=1|") under 'E': its three bytes are
// passed over and the e-mail stays as it was.
bool GetTicEmail(TavStream& stream, QzConnectInfo& ci, TavTermErr& err, CStr& sErr) {
  unsigned char ch = 0;
  if (!stream.Peek(ch, err, sErr)) return false;
  if (ch == ':') return GetTicCStringA(stream, 'E', ci.m_sUserEmailA, err, sErr);
  for (int i = 0; i < 3; i++) {
    if (!stream.GetChar(ch, err, sErr)) return false;
  }
  return true;
}

// The fields of older Tic records, kept until the record is read whole.
struct OldTicFields {
  CStr sUserIdW;  // 'W'
  CStr sUserIdU;  // 'u', read as UTF-16 and kept as UTF-8
};

bool GetTicOneField(TavStream& stream, QzConnectInfo& ci, unsigned char ch, OldTicFields& old,
                    TavTermErr& err, CStr& sErr) {
  if (ch == 'E') return GetTicEmail(stream, ci, err, sErr);
  if (ch == 'W') return GetTicCStringA(stream, 'W', old.sUserIdW, err, sErr);
  if (ch == 'u') {
    TAV::CStringT<char16_t> sWide;
    if (!GetTicCString(stream, 'u', sWide, err, sErr)) return false;
    old.sUserIdU = GfUnicodeToUtf8(sWide);
    return true;
  }
  const CConnField* pField = FindByTic(ch);
  if (pField != nullptr) return GetTicField(stream, ci, *pField, err, sErr);
  return GetTicSkip(stream, static_cast<char>(ch), 0, err, sErr);
}

void ConvertOldTicFields(QzConnectInfo& ci, const OldTicFields& old) {
  if (StartsWithNoCase(ci.m_sUrlA, "gdocs://")) ci.m_sUrlA = "gdrive://" + ci.m_sUrlA.Mid(8);
  if (ci.m_sUserIdA.IsEmpty()) {
    if (!old.sUserIdW.IsEmpty()) {
      ci.m_sUserIdA = old.sUserIdW;
      g_lf.WriteDateLogFmtA(
          "QzConnectInfo::GetTic: UserId conv1: URL=%s m_sUserId=%s m_sDisplayName=%s\n",
          ci.m_sUrlA.GetRawString(), ci.m_sUserIdA.GetRawString(),
          ci.m_sDisplayNameA.GetRawString());
    } else if (!old.sUserIdU.IsEmpty()) {
      ci.m_sUserIdA = old.sUserIdU;
      g_lf.WriteDateLogFmtA("QzConnectInfo::GetTic: UserId conv3: URL=%s m_sUserId=%s\n",
                            ci.m_sUrlA.GetRawString(), ci.m_sUserIdA.GetRawString());
    }
  }
  // Older SFTP records kept the key in the refresh-token members.
  if (StartsWithNoCase(ci.m_sUrlA, "sftp://")) {
    if (ci.m_sPrivateKeyEncMasterA.IsEmpty()) {
      ci.m_sPrivateKeyEncMasterA = ci.m_sRefreshTokenEncMasterA;
    }
    if (ci.m_sPrivateKeyEncLocA.IsEmpty()) ci.m_sPrivateKeyEncLocA = ci.m_sRefreshTokenEncLocA;
  }
  ConvertStorageClassFlags(ci);
}

}  // namespace

bool QzConnectInfo::PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const {
  if (!stream.PutChar('[', err, sErr)) return false;
  for (const unsigned char* p = kTicOrder; *p != 0; p++) {
    if (IsPlainSecretTag(*p) && !m_nonper.m_bExportPlainTokens) continue;
    if (!PutTicField(stream, *this, *FindByTic(*p), err, sErr)) return false;
  }
  return stream.PutChar(']', err, sErr);
}

bool QzConnectInfo::GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  OldTicFields old;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') break;
    if (!GetTicOneField(stream, *this, ch, old, err, sErr)) return false;
  }
  ConvertOldTicFields(*this, old);
  return true;
}

TAV::CStringT<char> QzConnectInfo::ToStr() const {
  CStr sTic;
  TavStrStream stream(sTic);
  TavTermErr err;
  CStr sErr;
  const bool bOk = stream.Open(false, err, sErr) && PutTic(stream, err, sErr);
  TAV_ASSERT_EX(bOk, 0, "FALSE", 0);
  if (!bOk) return CStr();
  return TavBase64Encode(sTic, false);
}

bool QzConnectInfo::FromStr(const TAV::CStringT<char>& sText) {
  CStr sTic = TavBase64Decode8(sText);
  if (sTic.IsEmpty()) return false;
  TavStrStream stream(sTic);
  TavTermErr err;
  CStr sErr;
  return stream.Open(true, err, sErr) && GetTic(stream, err, sErr);
}

// ---------------------------------------------------------------------------
// Tix

namespace {

const char kTixName[] = "Connect";

// The Tix writing order. The private key itself has the key
// "PrivateKeyText": "PrivateKey" names the key file's path.
const char* const kTixOrder[] = {"Url",
                                 "UserId",
                                 "PasswordEncrypted",
                                 "PrivateKey",
                                 "ActiveMode",
                                 "UseMDTM",
                                 "UseMLSD",
                                 "UseEPSV",
                                 "Utf8",
                                 "AccessPolicy",
                                 "ServerEncrKey",
                                 "BadCerts",
                                 "ImplicitMode",
                                 "HostBasedAddr",
                                 "UseV2signature",
                                 "UseLISTla",
                                 "MoveLevelOnly",
                                 "WinInet",
                                 "ReducedRedundancy",
                                 "InfrequentAccess",
                                 "ServerSideEncryption",
                                 "RequireCheckSum",
                                 "CacheFileModTime",
                                 "ApiScope",
                                 "AwsUsGovCloud",
                                 "AccessToken",
                                 "RefreshToken",
                                 "UserEmail",
                                 "DataConnSessionReuse",
                                 "GraphGroupReadPermissions",
                                 "GraphLocation",
                                 "DisplayName",
                                 "QztpPlainDirect",
                                 "UploadChunksThreads",
                                 "StorageClass",
                                 "PrivateKeyText",
                                 "ExportNativeDocs",
                                 "GraphDirectoryReadPermissions",
                                 "GraphMultiTenantReadPermissions",
                                 "ClientCert",
                                 "DisableStrictKex",
                                 "DisableConveyor"};

constexpr int32_t kDefaultUpDownThreads = 5;

bool IsDefault(const QzConnectInfo& ci, const CConnField& f) {
  switch (f.kind) {
    case EKind::Text:
      return (ci.*f.pText).IsEmpty();
    case EKind::Flag:
      return ci.*f.pFlag == f.bDefault;
    case EKind::Int:
      return ci.*f.pInt == kDefaultUpDownThreads;
  }
  return false;
}

bool PutTixField(TavStream& stream, const QzConnectInfo& ci, const CConnField& f, int nLevel,
                 TavTermErr& err, CStr& sErr) {
  switch (f.kind) {
    case EKind::Text:
      // The URL and the user id go through the 16-bit form, as they always
      // have: bytes that are no UTF-8 come out as U+FFFD.
      if (f.pText == &QzConnectInfo::m_sUrlA || f.pText == &QzConnectInfo::m_sUserIdA) {
        return PutTixCString(stream, f.pszTix, nLevel, GfUtf8ToUnicode(ci.*f.pText), err, sErr);
      }
      return PutTixCStringA(stream, f.pszTix, nLevel, ci.*f.pText, err, sErr);
    case EKind::Flag:
      return PutTixBoolLine(stream, f.pszTix, nLevel, ci.*f.pFlag, err, sErr);
    case EKind::Int:
      return PutTixInt32No(stream, f.pszTix, nLevel, ci.*f.pInt, err, sErr);
  }
  return false;
}

bool GetTixField(TavStream& stream, QzConnectInfo& ci, const CConnField& f, TavTermErr& err,
                 CStr& sErr) {
  switch (f.kind) {
    case EKind::Text:
      return GetTixCStringA(stream, ci.*f.pText, err, sErr);
    case EKind::Flag:
      return GetTixBool(stream, f.pszTix, ci.*f.pFlag, err, sErr);
    case EKind::Int:
      return GetTixInt32No(stream, ci.*f.pInt, err, sErr);
  }
  return false;
}

// The fields of older Tix records, kept until the record is read whole.
struct OldTixFields {
  CStr sUserIdKey;            // "UserIdKey"
  CStr sUserID;               // "UserID"
  CStr sPasswordPlain;        // "PasswordPlain"
  bool bKeyPathSeen = false;  // a first "PrivateKey" line was read
};

bool GetTixOneField(TavStream& stream, QzConnectInfo& ci, const CStr& sName, OldTixFields& old,
                    TavTermErr& err, CStr& sErr) {
  if (sName == "UserIdKey") return GetTixCStringA(stream, old.sUserIdKey, err, sErr);
  if (sName == "UserID") return GetTixCStringA(stream, old.sUserID, err, sErr);
  if (sName == "PasswordPlain") return GetTixCStringA(stream, old.sPasswordPlain, err, sErr);
  if (sName == "UseProxy") return GetTixBool(stream, "UseProxy", ci.m_bUseProxy, err, sErr);
  if (sName == "PrivateKey") {
    // Older records wrote the key itself on a second "PrivateKey" line.
    CStr& sTarget = old.bKeyPathSeen ? ci.m_sPrivateKeyA : ci.m_sPrivateKeyPath;
    old.bKeyPathSeen = true;
    return GetTixCStringA(stream, sTarget, err, sErr);
  }
  const CConnField* pField = FindByTix(sName);
  if (pField != nullptr) return GetTixField(stream, ci, *pField, err, sErr);
  return GetTixSkip(stream, sName, err, sErr);
}

void ConvertOldTixUserId(QzConnectInfo& ci, const OldTixFields& old) {
  const char* pszUrl = ci.m_sUrlA.GetRawString();
  if (!ci.m_sUserIdA.IsEmpty()) {
    g_lf.WriteDateLogFmtA("QzConnectInfo::GetTix: UserId: URL=%s m_sUserId=%s\n", pszUrl,
                          ci.m_sUserIdA.GetRawString());
  } else if (!old.sUserIdKey.IsEmpty()) {
    ci.m_sUserIdA = old.sUserIdKey;
    g_lf.WriteDateLogFmtA(
        "QzConnectInfo::GetTix: UserId conv1: URL=%s m_sUserID=%s m_sDisplayName=%s\n", pszUrl,
        ci.m_sUserIdA.GetRawString(), ci.m_sDisplayNameA.GetRawString());
  } else if (!old.sUserID.IsEmpty()) {
    ci.m_sUserIdA = old.sUserID;
    g_lf.WriteDateLogFmtA("QzConnectInfo::GetTix: UserId conv3: URL=%s m_sUserId=%s\n", pszUrl,
                          ci.m_sUserIdA.GetRawString());
  } else {
    g_lf.WriteDateLogFmtA("QzConnectInfo::GetTix: UserId Old: URL=%s m_sUserId=%s\n", pszUrl,
                          ci.m_sUserIdA.GetRawString());
  }
}

void ConvertOldTixFields(QzConnectInfo& ci, const OldTixFields& old) {
  ConvertOldTixUserId(ci, old);
  if (!old.sPasswordPlain.IsEmpty() && ci.m_sPasswordGarbledA.IsEmpty()) {
    ci.SetPwd(old.sPasswordPlain);
  }
  if (StartsWithNoCase(ci.m_sUrlA, "sftp://") && ci.m_sPrivateKeyA.IsEmpty() &&
      !ci.m_sRefreshTokenA.IsEmpty()) {
    ci.m_sPrivateKeyA = ci.m_sRefreshTokenA;
  }
  ConvertStorageClassFlags(ci);
}

}  // namespace

bool QzConnectInfo::PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
                           TAV::CStringT<char>& sErr) const {
  if (!PutTixRecordLine(stream, kTixName, false, err, sErr)) return false;
  for (const char* pszKey : kTixOrder) {
    const CConnField& f = *FindByTix(pszKey);
    if (!bWriteAll && IsDefault(*this, f)) continue;
    if (!PutTixField(stream, *this, f, nLevel, err, sErr)) return false;
  }
  return PutTixRecordLine(stream, kTixName, true, err, sErr);
}

bool QzConnectInfo::GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTixObjPrefix(stream, kTixName, err, sErr)) return false;
  const CStr sClosing = CStr("</") + kTixName + ">";
  OldTixFields old;
  for (;;) {
    CStr sName;
    bool bQuoted = false;
    if (!QzGetTixToken(stream, sName, bQuoted, err, sErr)) return false;
    if (bQuoted) return FailQuotedTixName(sName, err, sErr);
    if (sName == sClosing) break;
    if (sName.IsEmpty() || sName[0] == '\0') {
      // A NUL byte where a name belongs: noted, and the next token read.
      sErr = "Unexpected EOF";
      continue;
    }
    if (!GetTixOneField(stream, *this, sName, old, err, sErr)) return false;
  }
  ConvertOldTixFields(*this, old);
  return true;
}
