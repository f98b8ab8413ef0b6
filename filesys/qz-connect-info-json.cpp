// qz-connect-info-json.cpp: the JSON form of a connection description
// (qz-connect-info.h, FORMAT.md).
//
// The writer puts all 46 keys, whatever their values; the reader takes any
// of them in any order, skips other keys and values of the wrong kind, and
// keeps the last value of a key given twice.
#include "filesys/qz-connect-info-fields.h"
#include "filesys/qz-folder-coords-internal.h"

using namespace qz_conn_forms;
using qz_folder_forms::JsonObjWriter;
using qz_folder_forms::ReadJsonObject;

namespace {

const char* const kJsonOrder[] = {"sUrlA",
                                  "sUserIdA",
                                  "sPasswordEncMasterA",
                                  "sPrivateKeyPath",
                                  "bActiveMode",
                                  "bUseMDTM",
                                  "bUseMLSD",
                                  "bEncodeUTF8",
                                  "sStorageClassA",
                                  "sAccessPolicyA",
                                  "bIgnoreBadCerts",
                                  "bImplicitMode",
                                  "bHostBasedAddr",
                                  "bUseV2signature",
                                  "bUseProxy",
                                  "bWinInet",
                                  "bReducedRedundancy",
                                  "bInfrequentAccess",
                                  "bServerSideEncryption",
                                  "bUseListLA",
                                  "bMoveLevelOnly",
                                  "bUsGovCloud",
                                  "sPrivateKeyEncMasterA",
                                  "sRefreshTokenA",
                                  "sRefreshTokenEncMasterA",
                                  "sUserEmailA",
                                  "bDataConnSessionReuse",
                                  "bGraphGroupReadPermissions",
                                  "sGeoLocationA",
                                  "sClientCertA",
                                  "sDisplayNameA",
                                  "sServerEncrKeyA",
                                  "bQztpPlainDirect",
                                  "bRequireCheckSum",
                                  "bCacheFileModTime",
                                  "sOAuthClientIdA",
                                  "sOAuthClientSecretA",
                                  "sOAuthRedirectUriA",
                                  "bUseEPSV",
                                  "nUploadChunksThreads",
                                  "bCnICloud",
                                  "bExportNativeDocs",
                                  "bGraphDirectoryReadPerms",
                                  "bGraphMultiTenantReadPerms",
                                  "bDisableStrictKex",
                                  "bDisableConveyor"};

bool PutJsonField(JsonObjWriter& w, TavStream& stream, const QzConnectInfo& ci, const CConnField& f,
                  TavTermErr& err, CStr& sErr) {
  switch (f.kind) {
    case EKind::Text:
      return w.String(f.pszJson, ci.*f.pText);
    case EKind::Flag:
      return w.Bool(f.pszJson, ci.*f.pFlag);
    case EKind::Int:
      return w.Member(f.pszJson) && PutJsonInt32Value(stream, ci.*f.pInt, err, sErr);
  }
  return false;
}

// Reads the value of `sName` when its first byte `ch` fits the member's
// kind; false with `err` untouched asks the caller to skip it.
bool GetJsonField(TavStream& stream, QzConnectInfo& ci, const CStr& sName, unsigned char ch,
                  TavTermErr& err, CStr& sErr) {
  const CConnField* pField = FindByJson(sName);
  if (pField == nullptr) return false;
  switch (pField->kind) {
    case EKind::Text:
      return qz_folder_forms::IsJsonStringStart(ch) &&
             GetJsonQuotedStringValue(stream, false, ci.*pField->pText, err, sErr);
    case EKind::Flag:
      return qz_folder_forms::IsJsonBoolStart(ch) &&
             GetJsonBoolValue(stream, false, ci.*pField->pFlag, err, sErr);
    case EKind::Int:
      // A number that begins with "." is skipped like any other mistyped value.
      return qz_folder_forms::IsJsonNumberStart(ch) &&
             GetJsonInt32Value(stream, false, ci.*pField->pInt, err, sErr);
  }
  return false;
}

}  // namespace

bool QzConnectInfo::PutJson(TavStream& stream, int nLevel, bool /*bUnused*/, unsigned int nFlags,
                            TavTermErr& err, TAV::CStringT<char>& sErr) const {
  JsonObjWriter w(stream, nLevel, nFlags, err, sErr);
  if (!w.Begin()) return false;
  for (const char* pszKey : kJsonOrder) {
    if (!PutJsonField(w, stream, *this, *FindByJson(pszKey), err, sErr)) return false;
  }
  return w.End();
}

bool QzConnectInfo::GetJson(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
                            TAV::CStringT<char>& sErr) {
  auto readMember = [&](const CStr& sName, unsigned char ch) {
    return GetJsonField(stream, *this, sName, ch, err, sErr);
  };
  return ReadJsonObject(stream, nLevel, bSkip, readMember, err, sErr);
}
