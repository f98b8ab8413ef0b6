// sharing-flow.cpp: the folder sharing flow (see sharing-flow.h).
#include "accountui/setup/sharing-flow.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "accountui/account-tree-utils.h"
#include "accountui/setup/pub-link-dlg.h"
#include "accountui/setup/qz-setup-texts.h"
#include "filesys/qz-account-info.h"
#include "filesys/qz-fs-url.h"

#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"
#include "qztp/qm-user-folder-grant.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

bool (*g_CheckEnableFileServing)() = nullptr;

namespace {

struct CText {
  int nId;
  const char* pszKey;
  const char* pszEnglish;
};
const CText kTexts[] = {
    {8991, "AddShareDlg_AskToInvite",
     "User '%1' is not found.\nWould you like to invite the user to %2 and share the folder with "
     "him?"},
    {8992, "AddShareDlg_Err_SameUser", "Cannot share folder with your own account: %1"},
    {8993, "AddShareDlg_Confirmation",
     "You have shared\n\nServer: %1\nFolder: %2\nTo User: %3\nShare Name: %4"},
    {8998, "InvalidShareName_Empty", "Share Name cannot be empty"},
    {8999, "InvalidShareName_TooShort", "Share Name cannot be shorter than 3 characters"},
    {9000, "InvalidShareName_TooLong", "Share Name cannot be longer than 59 characters"},
    {9001, "InvalidShareName_BadChar", "Share Name can contain A-Z, a-z, 0-9, - and _"},
};

CStr WithoutTrailingSlash(CStr s) {
  if (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  return s;
}

bool SameNoCase(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b) == 0;
}

// Runs one mediator request on a worker thread of its own while this
// thread goes on handling events: the windows repaint and their timers
// run, and the busy window (application-modal, so that nothing else is
// started meanwhile) says what is going on until the reply is in. Without
// a GUI the request runs here. The work gets copies only.
bool RunRequest(const CStr& sBusy, const std::function<bool(TavTermErr&, CStr&)>& work,
                TavTermErr& err, CStr& sErr) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return work(err, sErr);
  std::atomic<bool> bDone{false};
  bool bOk = false;
  TavTermErr e = TavTErr_None;
  CStr s;
  QProgressDialog busy(QString::fromUtf8(sBusy.GetRawString()), QString(), 0, 0);
  busy.setObjectName(QStringLiteral("sharing-busy"));
  busy.setWindowTitle(QStringLiteral("Zemo"));
  busy.setWindowModality(Qt::ApplicationModal);
  busy.setCancelButton(nullptr);
  busy.setMinimumDuration(0);
  busy.setAutoClose(false);
  busy.setAutoReset(false);
  busy.show();
  QEventLoop loop;
  std::thread worker([&] {
    bOk = work(e, s);
    bDone = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  while (!bDone) loop.exec();
  worker.join();
  busy.hide();
  err = e;
  sErr = s;
  return bOk;
}

}  // namespace

CStr TavSharingText(int nId) {
  for (const CText& t : kTexts)
    if (t.nId == nId) return QzSetupStr(t.pszKey, t.pszEnglish);
  return CStr();
}

CStr TavSharingDurationText(unsigned nTextId) {
  static const struct {
    unsigned nId;
    const char* pszKey;
    const char* pszEnglish;
  } kTexts[] = {{9030, "UnifiedSharingDlg_ExpOpt_10Min", "10 minutes"},
                {9031, "UnifiedSharingDlg_ExpOpt_30Min", "30 minutes"},
                {9032, "UnifiedSharingDlg_ExpOpt_1Hour", "1 hour"},
                {9033, "UnifiedSharingDlg_ExpOpt_3Hours", "3 hours"},
                {9034, "UnifiedSharingDlg_ExpOpt_8Hours", "8 hours"},
                {9035, "UnifiedSharingDlg_ExpOpt_1Day", "1 day"},
                {9036, "UnifiedSharingDlg_ExpOpt_3Days", "3 days"},
                {9037, "UnifiedSharingDlg_ExpOpt_1Week", "1 week"},
                // The same choices as the client's public link dialog
                // numbers them.
                {205, "CreatePubLinkDlg_ExpOpt_10Min", "10 minutes"},
                {206, "CreatePubLinkDlg_ExpOpt_30Min", "30 minutes"},
                {207, "CreatePubLinkDlg_ExpOpt_1Hour", "1 hour"},
                {208, "CreatePubLinkDlg_ExpOpt_3Hours", "3 hours"},
                {209, "CreatePubLinkDlg_ExpOpt_8Hours", "8 hours"},
                {210, "CreatePubLinkDlg_ExpOpt_1Day", "1 day"},
                {211, "CreatePubLinkDlg_ExpOpt_3Days", "3 days"},
                {212, "CreatePubLinkDlg_ExpOpt_1Week", "1 week"}};
  for (const auto& t : kTexts)
    if (t.nId == nTextId) return QzSetupStr(t.pszKey, t.pszEnglish);
  return CStr();
}

CStr TavSharingFormat(CStr s, std::initializer_list<CStr> args) {
  int n = 1;
  for (const CStr& a : args) {
    CStr sMark;
    sMark.Format("%%%d", n++);
    s.Replace(sMark.GetRawString(), a.GetRawString());
  }
  return s;
}

// --- the delegate's defaults

bool CSharingUIDelegate::OnCreate(CSharingDlgBase*, TavTermErr&, CStr&) { return true; }
bool CSharingUIDelegate::LocalPathToRemoteUrl(const CStr&, CStr&, TavTermErr&, CStr&) {
  return false;
}
bool CSharingUIDelegate::ServerPathToLocalPath(const CStr&, const CStr&, CStr&, TavTermErr&,
                                               CStr&) {
  return false;
}
CStr CSharingUIDelegate::MakePublicLinkURL(const CStr& sLinkId, EnSharingItemType eType) {
  return QzMakePublicLinkUrl(sLinkId, eType == kSharingItemFolder);
}
CStr CSharingUIDelegate::FormatPublicLinkURLForDisplay(const CStr& sUrl) { return sUrl; }
CStr CSharingUIDelegate::GetLogoSVG() { return CStr(); }
void CSharingUIDelegate::OnPublicLinkCreate() {}

CSharingUIDelegate* GetDefaultSharingUIDelegate() { return new CSharingUIDelegate(); }

// --- rules and hooks

bool TavIsShareNameValid(const CStr& sName, CStr& sErr) {
  const int n = sName.GetLength();
  int nId = 0;
  if (n == 0) {
    nId = 8998;
  } else if (n < 3) {
    nId = 8999;
  } else if (n >= 60) {
    nId = 9000;
  } else {
    for (int i = 0; i < n && nId == 0; i++) {
      const char c = sName[i];
      const bool bOk = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_';
      if (!bOk) nId = 9001;
    }
  }
  if (nId == 0) return true;
  sErr = TavSharingText(nId);
  return false;
}

void TavEnableFileServingIfNeeded(const CStr& sUrl) {
  if (sUrl.IsEmpty()) return;
  const CStr sDisplay = QzConvertOfficalUrlToDisplayA(sUrl);
  if (QzGetPrefixOfUrlA(sDisplay).IsEmpty() && g_CheckEnableFileServing != nullptr)
    g_CheckEnableFileServing();
}

bool TavEnableFileServingIfNeededForDevice(const CStr& sDeviceId) {
  if (!sDeviceId.IsEmpty() && sDeviceId != g_QzAcct_conn.CompId) return true;
  return g_CheckEnableFileServing != nullptr ? g_CheckEnableFileServing() : true;
}

// --- sharing and links

bool TavShareFolderPrivate(const CStr& sDeviceId, const CStr& sPath, const CStr& sEmail,
                           const CStr& sShareName, bool bReadOnly, long hParent) {
  CStr sTo = sEmail;
  sTo.Trim();
  if (SameNoCase(sTo, g_QzAcct_conn.UserEmail)) {
    QzFsMsgBox(hParent, TavSharingFormat(TavSharingText(8992), {g_QzAcct_conn.UserEmail}),
               QzMsgBox_Stop);
    return false;
  }
  QmUserFolderGrant grant;
  grant.m_sFrUserIdA = g_QzAcct_conn.UserId;
  grant.m_sFrCompIdA = sDeviceId.IsEmpty() ? g_QzAcct_conn.CompId : sDeviceId;
  grant.m_sFrFolderA = WithoutTrailingSlash(sPath);
  grant.m_sToEmailA = sTo;
  grant.m_sToServerA = sShareName;
  grant.m_bReadOnly = bReadOnly;
  QztpProduct product;
  QzSetupDefaultProduct(product);
  const QzAccountInfo acct = g_QzAcct_conn;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  bool bForce = false;
  CStr sToUserId;
  const bool bFound = RunRequest(
      QzSetupStr("AddShareDlg_Busy_LookUp", "Looking up the recipient..."),
      [&product, sTo, &sToUserId](TavTermErr& e, CStr& s) {
        return TavQzAccountTranslateEmail(product, sTo, sToUserId, e, s);
      },
      err, sErr);
  grant.m_sToUserIdA = sToUserId;
  if (!bFound) {
    if (err != TavTerr_NotFound) {
      QzFsMsgBox(hParent, "Looking up Grantee Email: " + sErr, QzMsgBox_Stop);
      return false;
    }
    const CStr sAsk = TavSharingFormat(TavSharingText(8991), {sTo, product.m_sDisplayNameA});
    if (QzFsMsgBox(hParent, sAsk, QzMsgBox_YesNo) != 6) return false;
    grant.m_sToUserIdA.Empty();
    bForce = true;
  }
  if (!RunRequest(
          QzSetupStr("AddShareDlg_Busy_Share", "Sharing the folder..."),
          [&product, acct, &grant, bForce](TavTermErr& e, CStr& s) {
            return TavQzAccountAddShared(product, acct, grant, bForce, e, s);
          },
          err, sErr)) {
    QzFsMsgBox(hParent, sErr, QzMsgBox_Stop);
    return false;
  }
  QzFsMsgBox(hParent,
             TavSharingFormat(TavSharingText(8993),
                              {grant.m_sFrCompIdA, grant.m_sFrFolderA, sTo, grant.m_sToServerA}) +
                 "\n",
             QzMsgBox_Information);
  return true;
}

bool TavCreatePublicLink(const CStr& sDeviceId, const CStr& sPath, EnSharingItemType eType,
                         int nDurationMin, unsigned nDurationTextId, CSharingUIDelegate* pDelegate,
                         long hParent) {
  const CStr sItem = WithoutTrailingSlash(sPath);
  g_lf.WriteDateLogFmtA("===TavCreatePublicLink: sFrCompId=%s sFrFilePath=%s nLinkDurationMin=%d\n",
                        sDeviceId.GetRawString(), sItem.GetRawString(), nDurationMin);
  QztpProduct product;
  QzSetupDefaultProduct(product);
  CStr sLinkId, sErr;
  TavTermErr err = TavTErr_None;
  const QzAccountInfo acct = g_QzAcct_conn;
  const bool bFolder = eType == kSharingItemFolder;
  if (!RunRequest(
          QzSetupStr("CreatePubLinkDlg_Busy", "Creating the public link..."),
          [&product, acct, sDeviceId, sItem, bFolder, nDurationMin, &sLinkId](TavTermErr& e,
                                                                              CStr& s) {
            return TavQzAccountAddPubLink(product, acct, sDeviceId, sItem, bFolder, nDurationMin,
                                          sLinkId, e, s);
          },
          err, sErr)) {
    QzFsMsgBox(hParent, sErr, QzMsgBox_Stop);
    return false;
  }
  if (pDelegate != nullptr) pDelegate->OnPublicLinkCreate();
  std::unique_ptr<CSharingUIDelegate> pDefault;
  if (pDelegate == nullptr) {
    pDefault.reset(GetDefaultSharingUIDelegate());
    pDelegate = pDefault.get();
  }
  // The link is made by whichever delegate shows it (the default one too).
  const CStr sUrl = pDelegate->MakePublicLinkURL(sLinkId, eType);
  CPubLinkCreationSuccessDlg dlg(*pDelegate);
  if (dlg.Init(sDeviceId, sItem, eType, sUrl, TavSharingDurationText(nDurationTextId)))
    dlg.DoModal(hParent);
  return true;
}
