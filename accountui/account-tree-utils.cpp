// account-tree-utils.cpp: icons, choosers, the text clipboard, message
// boxes, the file manager, the splitter and the event-loop spin.
#include "accountui/account-tree-utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "portable/core/tav-string-util-match.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-temp-path.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-clipboard.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-splitter.h"
#include "ui/markup/tav-html.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// Provides desktop services by turning UTF-8 strings into Qt or toolkit calls and back. Button and
// menu wording comes from the localized tables, and the English argument is used when the lookup
// fails or yields an empty string. Text goes into Qt through the Q helpers. Code that needs fonts
// or message boxes asks HaveApp first, so without a QApplication the width measure returns its
// limit and no box opens. The message functions write to the log before they open a box, which
// then blocks in its own event loop until it is closed.
CStr AccountUiText(const char* pszId, const char* pszEnglish) {
  CStr sText;
  if (!CLocalizedString::StringIdToLocalized(pszId, sText) || sText.IsEmpty()) sText = pszEnglish;
  return sText;
}

int CExplorerSortTraits::Compare(const CStr& a, const CStr& b) {
  const int n =
      TavStrCompareNaturalW(GfUtf8ToUnicode(a).GetRawString(), GfUtf8ToUnicode(b).GetRawString());
  // Reduces the result to -1, 0 or 1. Names that compare as 0 are equivalent to a sorted set or
  // map using this trait, so it keeps only one of them.
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

CStr AccountUiEscape(const CStr& s) {
  CStr sOut = SimpleDOM::HtmlEscapeForOutput(s);
  // Runs after the general escape on purpose: done earlier, the "&" of "&apos;" would itself be
  // escaped.
  sOut.Replace("'", "&apos;");  // also fit for attribute values in single quotes
  return sOut;
}

namespace {

QString Q(const CStr& s) { return QString::fromUtf8(s.GetRawString(), s.GetLength()); }
QString Q(const CStrW& s) { return QString::fromUtf16(s.GetRawString(), s.GetLength()); }

// The cast also fails for a plain QCoreApplication, which has an event loop but cannot show
// widgets, and for a null instance.
bool HaveApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

int AccountUiTextWidth(const CStr& s, int nMax, int nPixelSize) {
  if (!HaveApp()) return nMax;
  QFont font = QApplication::font();
  if (nPixelSize > 0) font.setPixelSize(nPixelSize);
  const QFontMetrics metrics(font);
  int nWidth = 0;
  for (const QString& sLine : Q(s).split(QLatin1Char('\n'))) {
    nWidth = std::max(nWidth, metrics.horizontalAdvance(sLine));
  }
  // Two pixels are added before the limit is applied. Lines of 80 and 120 pixels give 122 with
  // nMax 300, but 100 with nMax 100. An empty text gives 2, if nMax allows it.
  return std::min(nWidth + 2, nMax);
}

namespace {

void Alert(QMessageBox::Icon icon, const CStr& sCaption, const CStr& sText) {
  if (!HaveApp()) return;
  // No parent: the active window may be one that is closing, and it
  // would delete the box with itself while the box runs.
  QMessageBox box(icon, QStringLiteral("Zemo"), Q(sCaption), QMessageBox::NoButton, nullptr);
  box.setInformativeText(Q(sText));
  QPushButton* pOk = box.addButton(Q(AccountUiText("Btn_Ok", "OK")), QMessageBox::AcceptRole);
  pOk->setObjectName(QStringLiteral("account-ui-alert-ok"));
  box.setDefaultButton(pOk);
  box.exec();
}

}  // namespace

bool CAccountTreeUtils::IsWebDAV(const CStr& sUrl) {
  return StrLeftEqNoCase(sUrl, CStr("http://")) || StrLeftEqNoCase(sUrl, CStr("https://"));
}

CStr CAccountTreeUtils::GetFileIconName(const CStr& sName) {
  CStr sType, sErr;
  // The MIME type decides first: "image/png" gives "file_image". A failed lookup or a type of
  // another kind falls through to the archive suffixes.
  if (TavConvertExtensionToMimeType(sName, sType, sErr)) {
    for (const char* pszKind : {"image", "video", "audio", "text"}) {
      if (StrLeftEqNoCase(sType, CStr(pszKind))) return CStr("file_") + pszKind;
    }
  }
  for (const char* pszExt : {".gz", ".rar", ".tar", ".zip", ".7z", ".z"}) {
    // The suffix includes its dot, so ".z" does not match "a.7z" and both need an entry.
    // "a.tar.gz" matches through ".gz".
    if (StrRightEqNoCase(sName, CStr(pszExt))) return "file_archive";
  }
  return "file";
}

bool CAccountTreeUtils::ChooseDownloadFolder(long hParent, const CStrW& sCaption,
                                             const CStr& sStartFolder, CStr& sFolder) {
  // Cleared before sStartFolder is read, so the two arguments must be different strings. It also
  // means a cancelled chooser leaves the result empty.
  sFolder.Empty();
  CStr sStart = sStartFolder;
  if (sStart.IsEmpty() || !TavIsFolder(sStart)) sStart = TavGetDownloadsFolder();
  CStrW sChosen;
  if (!TavFolderOpenDialog(hParent, sCaption.GetRawString(), 0, GfUtf8ToUnicode(sStart), sChosen))
    return false;
  sFolder = GfUnicodeToUtf8(sChosen);
  return true;
}

bool CAccountTreeUtils::ChooseLocalFile(long hParent, bool bAsPath, bool, const char16_t* pszFilter,
                                        CStr& sStartFolder, CStrW& sFile) {
  if (sStartFolder.IsEmpty() || !TavIsFolder(sStartFolder)) {
    const QString sDocs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    sStartFolder = CStr(sDocs.toUtf8().constData());
  }
  CStrW sChosen;
  if (!TavFileOpenDialog(true, nullptr, pszFilter, 0, nullptr, GfUtf8ToUnicode(sStartFolder),
                         hParent, sChosen)) {
    sFile.Empty();
    return false;
  }
  if (bAsPath) {
    sFile = sChosen;
  } else if (sChosen.GetLength() >= 2 && sChosen[0] == u'/' && sChosen[1] == u'/') {
    sFile = CStrW(u"smb://") + sChosen.Mid(2);
  } else {
    // The chooser gives absolute paths: "file://" and the path make
    // "file:///...".
    sFile = CStrW(u"file://") + sChosen;
  }
  return true;
}

void CAccountTreeUtils::CopyStrToClipboard(long hParent, const CStrW& sText) {
  GfCopyTextToClipboard(hParent, sText, 0, 0);
}

void CAccountTreeUtils::ShowMessage(long, const CStr& sCaption, const CStr& sText) {
  g_lf.WriteDateLogFmtA("ShowMessage: %s\n", sText.GetRawString());
  Alert(QMessageBox::Information, sCaption, sText);
}

void CAccountTreeUtils::ShowErrorMessage(long, const CStr& sCaption, const CStr& sText) {
  g_lf.WriteDateLogFmtA("ShowErrorMessage: %s\n", sText.GetRawString());
  Alert(QMessageBox::Critical, sCaption, sText);
}

bool CAccountTreeUtils::PathFilter(const CStr&, const CFileInfo&, QzFileSys* pFs) {
  TAV_SOFTASSERT(pFs != nullptr);
  return true;
}

bool CAccountTreeUtils::CheckResolvePortableURL(const CStr& sUrl, CStr& sResolved, CStr&) {
  sResolved.Empty();
  sResolved = sUrl;
  return true;
}

bool CAccountTreeUtils::CanShowInSystemFileBrowser(CStr& sCommand, CStrW& sMenuText) {
  sCommand = "find";
  sMenuText = GfUtf8ToUnicode(AccountUiText("Explorer_OpShowInFinder", "Show in File Manager"));
  return true;
}

void CAccountTreeUtils::ShowInSystemFileBrowser(const CStrW& sPath) {
  // The file manager opens on the item's folder (xdg-open through Qt).
  const QFileInfo info(Q(sPath));
  // A folder opens itself and anything else opens its parent: "/tmp/a/b.txt" leads to "/tmp/a". A
  // path that does not exist is not a folder either, so its parent is used.
  const QString sFolder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(sFolder));
}

// processEvents returns early when nothing is pending, so the loop calls it again until 100 ms
// have passed. Handlers run inside this call, so state that the caller holds may have changed on
// return.
void CAccountTreeUtils::ProcessGUIMessages() {
  if (QCoreApplication::instance() == nullptr) return;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 100)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100 - int(t.elapsed()));
}

namespace {

// The splitter's notifications: every one is accepted as it is.
class CSplitterAcceptAll {
 public:
  bool OnNotify(ITavUIElement*, CTavUITableLayout::EnSplitterNotifyCode, int*) { return true; }
};
// Each splitter made by CreateSplitter is given this object's address, so it must outlive them. It
// has no state, which lets one instance serve them all.
CSplitterAcceptAll g_splitterAcceptAll;

}  // namespace

CTavUISplitter* CAccountTreeUtils::CreateSplitter(bool bVertical) {
  auto* pSplitter = new CTavUISplitter(bVertical);
  pSplitter->OnSplitterNotify(&g_splitterAcceptAll, &CSplitterAcceptAll::OnNotify);
  pSplitter->SetLineWidth(1.0);
  const CStrW sColor = CStrW(account_tree_palette.splitter) + u"_color";
  pSplitter->SetProperty(static_cast<int>(EnTavUIStyleId::ForegroundColor), CTavUIVariant(sColor));
  pSplitter->SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor), CTavUIVariant(sColor));
  return pSplitter;
}

int QzFsMsgBox(long, const CStr& sText, int nStyle, bool* pbCheck) {
  g_lf.WriteDateLogFmtA("QzFsMsgBox: %s\n", sText.GetRawString());
  // This answer stands when no box can be shown or no button is reported as clicked.
  int nAnswer = 2;
  if (HaveApp()) {
    QMessageBox::Icon icon = QMessageBox::Information;
    // Styles are compared as whole values, not as bits: a combined 4 + 48 = 52 matches none of
    // them and gives an information icon with an OK button.
    if (nStyle == QzMsgBox_Stop) icon = QMessageBox::Critical;
    if (nStyle == QzMsgBox_Warning) icon = QMessageBox::Warning;
    if (nStyle == QzMsgBox_YesNo) icon = QMessageBox::Question;
    QMessageBox box(icon, QStringLiteral("Zemo"), Q(sText), QMessageBox::NoButton, nullptr);
    // The pointers of buttons that this style does not add stay null, and the tests after exec
    // rely on that.
    QPushButton* pYes = nullptr;
    QPushButton* pNo = nullptr;
    QPushButton* pOk = nullptr;
    if (nStyle == QzMsgBox_YesNo) {
      pYes = box.addButton(Q(AccountUiText("Btn_Yes", "Yes")), QMessageBox::YesRole);
      pNo = box.addButton(Q(AccountUiText("Btn_No", "No")), QMessageBox::NoRole);
      pYes->setObjectName(QStringLiteral("account-ui-msgbox-yes"));
      pNo->setObjectName(QStringLiteral("account-ui-msgbox-no"));
      // Enter answers Yes by default. Qt takes the only button with the No role as the escape
      // button, so Esc answers No (7).
      box.setDefaultButton(pYes);
    } else {
      pOk = box.addButton(Q(AccountUiText("Btn_Ok", "OK")), QMessageBox::AcceptRole);
      pOk->setObjectName(QStringLiteral("account-ui-msgbox-ok"));
      box.setDefaultButton(pOk);
    }
    QCheckBox* pCheck = nullptr;
    if (pbCheck != nullptr) {
      pCheck = new QCheckBox(QStringLiteral("Do not show this again"));
      pCheck->setChecked(*pbCheck);
      // The box takes ownership of the check box, so its state has to be read before the box goes
      // out of scope.
      box.setCheckBox(pCheck);
    }
    box.exec();
    QAbstractButton* pClicked = box.clickedButton();
    // The null test matters: in an OK box pYes is null, so a missing click would otherwise equal
    // it and answer 6.
    if (pClicked != nullptr && pClicked == pYes)
      nAnswer = 6;
    else if (pClicked != nullptr && pClicked == pNo)
      nAnswer = 7;
    else if (pClicked != nullptr && pClicked == pOk)
      nAnswer = 1;
    // Written back whatever the answer was, so a No can also carry a ticked box. Without a
    // QApplication the caller's value is left as it was.
    if (pCheck != nullptr) *pbCheck = pCheck->isChecked();
  }
  g_lf.WriteDateLogFmtA("QzFsMsgBox: answer %d\n", nAnswer);
  return nAnswer;
}
