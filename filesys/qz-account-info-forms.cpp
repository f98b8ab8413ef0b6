// qz-account-info-forms.cpp: the account record's Tic and Tix forms and its
// file form.
#include "filesys/qz-account-info.h"

#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-tix.h"

namespace {

using TAV::CStringT;

// The Tic tags.
constexpr unsigned char kTagAdffId = 0xE1;
constexpr unsigned char kTagAppKey = 0xEB;
constexpr unsigned char kTagTime2 = 0xF4;
constexpr unsigned char kTagAcctCreated = '0';
constexpr unsigned char kTagUserId = '1';
constexpr unsigned char kTagDisplayName = 'B';
constexpr unsigned char kTagCompId = 'C';
constexpr unsigned char kTagUserEmail = 'E';
constexpr unsigned char kTagPasswordPerUser = 'j';
constexpr unsigned char kTagPasswordPerComp = 'J';
constexpr unsigned char kTagUrl = 'R';
constexpr unsigned char kTagOfflineMode = 0xF9;
constexpr unsigned char kTagDirectAddressing = 0xFA;
constexpr unsigned char kTagPrivateKeyEnc = 0x95;

constexpr char kTixName[] = "Connect";
// Account files are a few kilobytes; anything larger is not one.
constexpr uint32_t kMaxAccountFile = 1 << 20;

bool PutString(TavStream& s, unsigned char chTag, const CStringT<char>& str, TavTermErr& err,
               CStringT<char>& sErr) {
  return PutTicChar(s, chTag, err, sErr) && PutTicCStringA(s, str, err, sErr);
}

bool PutTime(TavStream& s, unsigned char chTag, CTime t, TavTermErr& err, CStringT<char>& sErr) {
  return PutTicUInt32No(s, static_cast<char>(chTag), static_cast<uint32_t>(t.GetTime()), err, sErr);
}

bool GetTime(TavStream& s, char chTag, CTime& t, TavTermErr& err, CStringT<char>& sErr) {
  uint32_t n;
  if (!GetTicUInt32No(s, chTag, n, err, sErr)) return false;
  t = static_cast<int64_t>(n);
  return true;
}

// The string field of a Tic tag; null for the other tags.
CStringT<char>* TicStringField(QzAccountInfo& a, unsigned char chTag) {
  switch (chTag) {
    case kTagAdffId:
      return &a.AdffId;
    case kTagAppKey:
      return &a.AppKey;
    case kTagUserId:
      return &a.UserId;
    case kTagDisplayName:
      return &a.DisplayName;
    case kTagCompId:
      return &a.CompId;
    case kTagUserEmail:
      return &a.UserEmail;
    case kTagPasswordPerUser:
      return &a.PasswordPerUser;
    case kTagPasswordPerComp:
      return &a.PasswordPerComp;
    case kTagUrl:
      return &a.Url;
    case kTagPrivateKeyEnc:
      return &a.PrivateKeyEnc;
    default:
      return nullptr;
  }
}

bool ReadTicField(TavStream& s, unsigned char chTag, QzAccountInfo& a, TavTermErr& err,
                  CStringT<char>& sErr) {
  char c = static_cast<char>(chTag);
  if (CStringT<char>* pField = TicStringField(a, chTag)) {
    return GetTicCStringA(s, c, *pField, err, sErr);
  }
  switch (chTag) {
    case kTagTime2:
      return GetTime(s, c, a.Time2, err, sErr);
    case kTagAcctCreated:
      return GetTime(s, c, a.AcctCreated, err, sErr);
    case kTagOfflineMode:
      return GetTicBool(s, c, a.OfflineMode, err, sErr);
    case kTagDirectAddressing:
      return GetTicBool(s, c, a.DirectAddressing, err, sErr);
    default:
      return GetTicSkip(s, c, 0, err, sErr);
  }
}

// The Tix keys and their fields, in the order they are written.
struct CTixKey {
  const char* pszKey;
  CStringT<char> QzAccountInfo::*pField;
};
constexpr CTixKey kTixKeys[] = {
    {"Url", &QzAccountInfo::Url},
    {"UserId", &QzAccountInfo::UserId},
    {"PasswordEnc", &QzAccountInfo::PasswordEnc},
    {"AppKey", &QzAccountInfo::AppKey},
    {"AdffId", &QzAccountInfo::AdffId},
    {"UserEmail", &QzAccountInfo::UserEmail},
    {"DisplayName", &QzAccountInfo::DisplayName},
    {"PrivateKeyEnc", &QzAccountInfo::PrivateKeyEnc},
};

}  // namespace

bool QzAccountInfo::PutTic(TavStream& s, TavTermErr& err, CStringT<char>& sErr) const {
  return PutTicChar(s, '[', err, sErr) && PutString(s, kTagAdffId, AdffId, err, sErr) &&
         PutString(s, kTagAppKey, AppKey, err, sErr) && PutTime(s, kTagTime2, Time2, err, sErr) &&
         PutTime(s, kTagAcctCreated, AcctCreated, err, sErr) &&
         PutString(s, kTagUserId, UserId, err, sErr) &&
         PutString(s, kTagDisplayName, DisplayName, err, sErr) &&
         PutString(s, kTagCompId, CompId, err, sErr) &&
         PutString(s, kTagUserEmail, UserEmail, err, sErr) &&
         PutString(s, kTagPasswordPerUser, PasswordPerUser, err, sErr) &&
         PutString(s, kTagPasswordPerComp, PasswordPerComp, err, sErr) &&
         PutString(s, kTagUrl, Url, err, sErr) &&
         PutTicBool(s, static_cast<char>(kTagOfflineMode), OfflineMode, err, sErr) &&
         PutTicBool(s, static_cast<char>(kTagDirectAddressing), DirectAddressing, err, sErr) &&
         PutString(s, kTagPrivateKeyEnc, PrivateKeyEnc, err, sErr) && PutTicChar(s, ']', err, sErr);
}

bool QzAccountInfo::GetTic(TavStream& s, TavTermErr& err, CStringT<char>& sErr) {
  if (!GetTicObjPrefix(s, '[', err, sErr)) return false;
  for (;;) {
    unsigned char chTag;
    if (!s.GetChar(chTag, err, sErr)) return false;
    if (chTag == ']') return true;
    if (!ReadTicField(s, chTag, *this, err, sErr)) return false;
  }
}

bool QzAccountInfo::PutTix(TavStream& s, bool bAll, int nIndent, TavTermErr& err,
                           CStringT<char>& sErr) const {
  if (!PutTicStr(s, "<", err, sErr) || !PutTicStr(s, kTixName, err, sErr) ||
      !PutTicStr(s, ">\n", err, sErr)) {
    return false;
  }
  for (const CTixKey& key : kTixKeys) {
    const CStringT<char>& sValue = this->*key.pField;
    if (!bAll && sValue.IsEmpty()) continue;
    if (!PutTixCStringA(s, key.pszKey, nIndent, sValue, err, sErr)) return false;
  }
  return PutTicStr(s, "</", err, sErr) && PutTicStr(s, kTixName, err, sErr) &&
         PutTicStr(s, ">\n", err, sErr);
}

bool QzAccountInfo::GetTix(TavStream& s, TavTermErr& err, CStringT<char>& sErr) {
  if (!GetTixObjPrefix(s, kTixName, err, sErr)) return false;
  const CStringT<char> sClosing = CStringT<char>("</") + kTixName + ">";
  for (;;) {
    CStringT<char> sToken;
    if (!GetTixKey(s, sToken, err, sErr)) return false;
    if (sToken == sClosing) return true;
    const CTixKey* pKey = nullptr;
    for (const CTixKey& key : kTixKeys) {
      if (sToken == key.pszKey) pKey = &key;
    }
    bool bOk = pKey != nullptr ? GetTixCStringA(s, this->*pKey->pField, err, sErr)
                               : GetTixSkip(s, sToken, err, sErr);
    if (!bOk) return false;
  }
}

bool QzAccountInfo::SaveTicFile(const CStringT<char>& sPath, TavTermErr& err,
                                CStringT<char>& sErr) const {
  CStringT<char> sText;
  TavStrStream stream(sText);
  if (!stream.Open(false, err, sErr) || !PutTic(stream, err, sErr) || !stream.Close(err, sErr)) {
    return false;
  }
  return QzWriteOwnerOnlyFileFromString(sPath, sText, err, sErr);
}

bool QzAccountInfo::LoadTicFile(const CStringT<char>& sPath, TavTermErr& err,
                                CStringT<char>& sErr) {
  CStringT<char> sText;
  if (!QzReadFileIntoString(sPath, kMaxAccountFile, sText, err, sErr)) {
    sErr.Insert(0, "'" + sPath + "': ");
    return false;
  }
  QzAccountInfo fresh;
  TavStrStream stream(sText);
  if (!stream.Open(true, err, sErr) || !fresh.GetTic(stream, err, sErr)) {
    if (err == TavTErr_EndOfData) err = TavTErr_Failure;  // a cut file is damage, not an end
    sErr.Insert(0, "'" + sPath + "': ");
    return false;
  }
  *this = fresh;
  return true;
}
