// explorer-item-prop-dialog.cpp: the item properties window.
#include "accountui/explorer-item-prop-dialog.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "accountui/account-tree-model.h"
#include "accountui/account-tree-utils.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-delegates.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// The constructor uses the old value plus one as its timer id, so the first window gets 20002. The
// increment is atomic, so two windows of this class cannot draw the same number.
std::atomic<int32_t> CExplorerItemPropDialog::timer_id{20001};

namespace {

// Rows that describe a fetched file or folder. ShowServerInfo and ShowBookmarkInfo hide them
// together as group 0, since no CFileInfo record fills them in those cases.
const char* const kGroup0[] = {"pSize", "pCreated", "pModified", "pAttributes", "pCheckSum"};

CStr T(const char* pszId, const char* pszEnglish) { return AccountUiText(pszId, pszEnglish); }

// The label cell gets the value's id plus "L", the pairing ShowRow depends on. Both texts are
// escaped, so a name like a<b shows literally, but pszId goes into the markup as it is and must be
// a plain id.
CStr Row(const char* pszId, const CStr& sLabel, const CStr& sValue) {
  return CStr("<tr><td id='") + pszId + "L' class='label'>" + AccountUiEscape(sLabel) +
         "</td><td id='" + pszId + "' class='value' cellwidth='flexy'>" + AccountUiEscape(sValue) +
         "</td></tr>";
}

// Without an application object the answer is true, so StopAndCloseGUI updates directly instead of
// queueing a call.
bool OnGuiThread() {
  QCoreApplication* pApp = QCoreApplication::instance();
  return pApp == nullptr || QThread::currentThread() == pApp->thread();
}

}  // namespace

CExplorerItemPropDialog::CExplorerItemPropDialog(const CStrW& sUrl, int nItemType,
                                                 const CStrW& sBackground, const CStrW& sDivider)
    : m_nItemType(nItemType), m_sUrl(sUrl), m_sBackground(sBackground), m_sDivider(sDivider) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) TAV_SOFTASSERT(false);
  SetInitialSizeMin(480, -1);
  SetInitialSizeMax(480, -1);
  m_nTimerId = timer_id.fetch_add(1) + 1;
  // Started after Load because UpdateGUI writes to elements that Load creates.
  InitTimer(true, static_cast<unsigned long>(m_nTimerId), 200, false,
            new CTavSimpleEventHandlerT<CExplorerItemPropDialog>(
                this, &CExplorerItemPropDialog::UpdateGUI));
}

CExplorerItemPropDialog::~CExplorerItemPropDialog() {
  // The timer handler holds a pointer to this object, so the timer has to stop before the object
  // goes. CloseWindow does that, and m_bClosed prevents a second close.
  if (!m_bClosed) CloseWindow();
}

// Builds the page with wait texts and "*" placeholders in the cells that are filled later, then
// hides the rows that may turn out to have no value. The ids and onclick names here must match
// those used by SetText, ShowGroup and HandleHtmlEvent.
bool CExplorerItemPropDialog::Load(TavTermErr& err, CStr& sErr) {
  CStr sKind;
  switch (m_nItemType) {
    case CAccountTreeModel::enItemBookmark:
      sKind = T("Cmd_Bookmark", "Bookmark");
      break;
    case CAccountTreeModel::enItemRootFolder:
    case CAccountTreeModel::enItemAccount:
      sKind = "Account";
      break;
    case CAccountTreeModel::enItemServer:
      sKind = T("Str_Server", "Server");
      break;
    case CAccountTreeModel::enItemFolder:
      sKind = "Folder";
      break;
    case CAccountTreeModel::enItemFile:
      sKind = "File";
      break;
    default:
      break;
  }
  CStr sTitle;
  sTitle.Format("%s %s", sKind.GetRawString(), T("Cmd_Properties", "Properties").GetRawString());
  const CStr sUrl = GfUnicodeToUtf8(m_sUrl);
  // Finds the slash before the last path part, stepping back over one that ends the URL. For
  // "srv/docs/" (length 9) it goes from 8 to 3, so the name is cut from position 4. The n > 0 test
  // ends the loop for a lone "/".
  int n = sUrl.ReverseFind('/');
  while (n >= 0 && n == sUrl.GetLength() - 1 && n > 0) n = sUrl.Left(n).ReverseFind('/');
  // A URL without any slash is its own name.
  CStr sName = n >= 0 ? sUrl.Mid(n + 1) : sUrl;
  // The cut part can still carry the closing slash: "docs/" becomes "docs".
  if (!sName.IsEmpty() && sName[sName.GetLength() - 1] == '/')
    sName = sName.Left(sName.GetLength() - 1);
  const CStr sWait = T("Browse_Hint_Wait", "Please wait...");
  const CStr s =
      CStr("<html><head><title>") + AccountUiEscape(sTitle) +
      "</title><style>"
      ".label { padding-right: 12px; padding-bottom: 6px; }"
      ".value { padding-bottom: 6px; }"
      ".error { color: rgb(204,0,0); }"
      "button { min-width: 80px; min-height: 24px; }"
      "</style></head><body cellpadding='20px' rowgap='12'>"
      "<table id='pDetails'>" +
      Row("pName", T("Str_Name", "Name"), sName) + Row("pType", T("Str_Type", "Type"), sWait) +
      Row("pLocation", T("Str_Location", "Location"), sUrl) +
      Row("pSize", T("Str_Size", "Size"), sWait) +
      Row("pCreated", T("Str_CreTime", "Created"), sWait) +
      Row("pModified", T("Str_ModTime", "Modified"), sWait) +
      Row("pAttributes", T("Str_Attributes", "Attributes"), sWait) +
      "<tr><td id='pCheckSumLabel' class='label'>*</td><td id='pCheckSum' "
      "class='value'>*</td></tr>" +
      Row("pOwner", T("Str_Owner", "Owner"), "") + Row("pAcl", "ACL", "") +
      Row("pCompressed", T("Str_Compressed", "Compressed"), "") +
      Row("pEncrypted", T("Str_Encrypted", "Encrypted"), "") +
      "<tr><td id='pCommentLabel' class='label'>" + AccountUiEscape(T("Str_Comment", "Comment")) +
      "</td><td id='pComment' class='value'>*</td></tr></table>"
      "<div id='pError' class='error'>*</div>"
      "<div align='right' cellwidth='flexy'><button id='pCopy' onclick='OnCopyInfo'>" +
      AccountUiEscape(T("Explorer_CopyToClipboard", "Copy info to clipboard")) +
      "</button> <button id='pClose' default onclick='OnCloseBtn'>" +
      AccountUiEscape(T("Cmd_Close", "Close")) + "</button></div></body></html>";
  // On failure the elements below may not exist, so nothing more is touched.
  if (!LoadFromHtml(s, err, sErr)) return false;
  SetVisible("pError", false);
  SetVisible("pCommentLabel", false);
  SetVisible("pComment", false);
  // Groups 2, 3 and 4 stay hidden until a value for them is known, while group 0 remains visible
  // with its wait text.
  ShowGroup(2, false);
  ShowGroup(3, false);
  ShowGroup(4, false);
  SetEnabled("pCopy", false);
  SetFocusById("pClose");
  return true;
}

void CExplorerItemPropDialog::ShowRow(const char* pszId, bool bShow) {
  SetVisible(pszId, bShow);
  SetVisible(CStr(pszId) + "L", bShow);
}

// Group 0 is the file details, 2 the owner, 3 the ACL, 4 compression and encryption. Another
// number does nothing.
void CExplorerItemPropDialog::ShowGroup(int nGroup, bool bShow) {
  switch (nGroup) {
    case 0:
      for (const char* pszId : kGroup0) {
        // The checksum label has the id "pCheckSumLabel" rather than the usual "L" form, so
        // ShowRow would miss it. Its text is also variable, as FillFromInfo puts the algorithm's
        // name there.
        if (CStr(pszId) == "pCheckSum") {
          SetVisible("pCheckSum", bShow);
          SetVisible("pCheckSumLabel", bShow);
        } else {
          ShowRow(pszId, bShow);
        }
      }
      break;
    case 2:
      ShowRow("pOwner", bShow);
      break;
    case 3:
      ShowRow("pAcl", bShow);
      break;
    case 4:
      ShowRow("pCompressed", bShow);
      ShowRow("pEncrypted", bShow);
      break;
    default:
      break;
  }
}

void CExplorerItemPropDialog::ShowServerInfo(const CStrW& sName, const CStrW& sComment) {
  SetText("pType", T("Str_Server", "Server"));
  SetText("pName", GfUnicodeToUtf8(sName));
  SetText("pComment", GfUnicodeToUtf8(sComment));
  SetVisible("pCommentLabel", true);
  SetVisible("pComment", true);
  ShowGroup(0, false);
  ShowGroup(2, false);
  ShowGroup(3, false);
  SetEnabled("pCopy", true);
  // From here on UpdateGUI stops looking for a task result and so leaves these texts alone; it
  // still reacts to a stop.
  m_bDone = true;
}

void CExplorerItemPropDialog::ShowBookmarkInfo(const CStrW& sName, const QzFolderCoords& coords) {
  SetText("pType", T("Cmd_Bookmark", "Bookmark"));
  SetText("pName", GfUnicodeToUtf8(sName));
  const QzFolderOptionsFS& o = coords.opts;
  CStr sCompressed = "No";
  // The cipher is looked at only when compression is on: type 0 gives "No" whatever nCipherType
  // holds, and a cipher other than 1 or 2 gives a plain "Yes".
  if (o.nCompressType != 0) {
    sCompressed = o.nCipherType == 2   ? "Yes, AES-256"
                  : o.nCipherType == 1 ? "Yes, ZipCrypto"
                                       : "Yes";
  }
  // The two flags are independent, hence four texts; bEncryptPaths alone gives "File names".
  CStr sEncrypted = "No";
  if (o.bEncryptBodies && o.bEncryptPaths)
    sEncrypted = "File bodies and names";
  else if (o.bEncryptBodies)
    sEncrypted = "File bodies";
  else if (o.bEncryptPaths)
    sEncrypted = "File names";
  SetText("pCompressed", sCompressed);
  SetText("pEncrypted", sEncrypted);
  ShowGroup(0, false);
  ShowGroup(2, false);
  ShowGroup(3, false);
  ShowGroup(4, true);
  SetEnabled("pCopy", true);
  m_bDone = true;
}

// Servers and bookmarks never pass through FillFromInfo, so their text is read back from the
// elements. Other items are copied from the record that FillFromInfo kept in m_shown.
bool CExplorerItemPropDialog::OnCopyInfo() {
  CStr sText;
  if (m_nItemType == CAccountTreeModel::enItemBookmark) {
    sText.Format("Bookmark: name=%s compression=%s encryption=%s", GetText("pName").GetRawString(),
                 GetText("pCompressed").GetRawString(), GetText("pEncrypted").GetRawString());
  } else if (m_nItemType == CAccountTreeModel::enItemServer) {
    sText.Format("Server: name=%s comment=%s", GetText("pName").GetRawString(),
                 GetText("pComment").GetRawString());
  } else {
    sText = m_shown.StrA();
  }
  CAccountTreeUtils::CopyStrToClipboard(GetHandle(), GfUtf8ToUnicode(sText));
  return true;
}

bool CExplorerItemPropDialog::OnCloseBtn() {
  StopAndCloseGUI("Close button");
  return true;
}

// Closing goes through UpdateGUI, which sees m_bUserStop and calls CloseWindow. The flag must
// therefore be set first, and the lock is released before UpdateGUI takes the same one.
void CExplorerItemPropDialog::StopAndCloseGUI(const CStr& sReason) {
  cbSetStop(true, sReason);
  {
    QzCritSecLock lock(m_csProgress, "CExplorerItemPropDialog::StopAndCloseGUI");
    m_bUserStop = true;
  }
  if (OnGuiThread()) {
    UpdateGUI();
    return;
  }
  // Widgets may be touched only on the GUI thread, so another thread queues the update there. The
  // window is the context object: Qt drops the queued call if it is destroyed first.
  QPointer<QWidget> w = GetWindow();
  if (w)
    QMetaObject::invokeMethod(
        w, [this] { UpdateGUI(); }, Qt::QueuedConnection);
}

// The ids are the onclick names from Load's page. Handled events are not passed on; for others
// bPassOn keeps the caller's value.
void CExplorerItemPropDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool& bPassOn) {
  if (sId == CStr("OnCopyInfo")) {
    bPassOn = false;
    OnCopyInfo();
  } else if (sId == CStr("OnCloseBtn")) {
    bPassOn = false;
    OnCloseBtn();
  }
}

// The tests run from strongest to weakest: file, then not a folder, then the disk bit 4, then
// plain folder. A folder with abilities 0xA04 (4 + 0x200 + 0x800) gives "Disk Removable ReadOnly".
// Of the bits 0x100, 0x200 and 0x400 the first one set wins, and the link prefix goes on last,
// whatever the kind.
CStr CExplorerItemPropDialog::TypeText(const CFileInfo& info) {
  CStr s;
  if (info.bIsFile) {
    s = "File";
  } else if (!info.bIsFolder) {
    s = "Unknown";
  } else if (info.dwAbilities & 4) {
    s = "Disk";
    if (info.dwAbilities & 0x100)
      s += " Fixed";
    else if (info.dwAbilities & 0x200)
      s += " Removable";
    else if (info.dwAbilities & 0x400)
      s += " Remote";
    if (info.dwAbilities & 0x800) s += " ReadOnly";
  } else {
    s = "Folder";
    if (info.dwAbilities & 2) s += " [no create]";
    if (info.dwAbilities & 1) s += " [no files]";
  }
  if (info.bIsLink) s = CStr("Link to ") + s;
  return s;
}

CStr CExplorerItemPropDialog::CheckSumName(int nKind) {
  static const char* const kNames[] = {nullptr,        "MD5",  "SHA1", "SHA256",
                                       "QuickXorHash", "GUID", "CRC32"};
  // Slot 0 is null and must not be returned, so the range starts at 1; kind 7 gives "Checksum7".
  // The upper limit has to grow with the table.
  if (nKind >= 1 && nKind <= 6) return kNames[nKind];
  CStr s;
  s.Format("Checksum%d", nKind);
  return s;
}

void CExplorerItemPropDialog::FillFromInfo(const CFileInfo& info) {
  m_shown = info;
  SetText("pType", TypeText(info));
  CStr sSize;
  sSize.Format("%s (%s bytes)", Count64ToStringKMG10A(info.size).GetRawString(),
               Count64ToStringThou3A(info.size).GetRawString());
  SetText("pSize", sSize);
  SetText("pCreated", GfUnicodeToUtf8(CTimeToStrLocalFmtd(CTime(int64_t(info.tCre_s)))));
  SetText("pModified", GfUnicodeToUtf8(CTimeToStrLocalFmtd(CTime(int64_t(info.tMod_s)))));
  SetText("pAttributes", TavFileAttrToStrA(info.dwBitAttrs, false));
  // A checksum needs both a text and a kind. Otherwise its row is hidden, because it would still
  // show the "*" placeholders.
  if (!info.sCheckSumA.IsEmpty() && info.nCkSumType != 0) {
    SetText("pCheckSumLabel", CheckSumName(info.nCkSumType));
    SetText("pCheckSum", info.sCheckSumA);
  } else {
    SetVisible("pCheckSumLabel", false);
    SetVisible("pCheckSum", false);
  }
  // The comment can carry owner and ACL in one string. In "Owner: bob ACL: rwx" the marker is at
  // 10, so the left part is "Owner: bob", Mid(7) leaves "bob", and Mid(16) skips the marker and
  // the space after it to give "rwx".
  const CStr& sText = info.sComment;
  const int nAcl = sText.Find(" ACL:");
  CStr sOwner, sAcl;
  if (nAcl > 0) {
    sOwner = sText.Left(nAcl);
    if (StrLeftEq(sOwner, "Owner: ")) sOwner = sOwner.Mid(7);
    sAcl = sText.Mid(nAcl + 6);
  }
  // "Unavailable" counts as no value, so the row stays hidden as Load left it.
  if (nAcl > 0 && sOwner != CStr("Unavailable")) {
    SetText("pOwner", sOwner);
    ShowGroup(2, true);
  }
  if (nAcl > 0 && sAcl != CStr("Unavailable")) {
    SetText("pAcl", sAcl);
    ShowGroup(3, true);
  }
  // Without the ACL marker the string is an ordinary comment and gets its own row.
  if (!sText.IsEmpty() && nAcl < 0) {
    SetText("pComment", sText);
    SetVisible("pCommentLabel", true);
    SetVisible("pComment", true);
  }
}

bool CExplorerItemPropDialog::UpdateGUI() {
  if (m_bClosed) return true;
  TavTermErr err;
  CStr sMsg;
  bool bStop;
  {
    QzCritSecLock lock(m_csProgress, "CExplorerItemPropDialog::UpdateGUI-stop");
    bStop = m_bUserStop || cbMustStop(err, sMsg);
  }
  // A stop comes before any result, so a window being stopped closes even if the information has
  // just arrived.
  if (bStop) {
    CloseWindow();
    return true;
  }
  // Counted down before the m_bDone test, so a window that already shows its result keeps lowering
  // the counter on its ticks.
  if (m_nFinalizeCounter.load() > 0) m_nFinalizeCounter.fetch_sub(1);
  if (m_bDone) return true;
  CStr sFinal;
  CFileInfo info;
  {
    // The task writes these from its own thread, so they are copied under the lock and the
    // elements are updated after it is released.
    QzCritSecLock lock(m_csProgress, "CExplorerItemPropDialog::UpdateGUI");
    sFinal = m_sFinalErrMsg;
    info = m_item_info;
  }
  // An error takes precedence over a record and replaces the whole details table.
  if (!sFinal.IsEmpty()) {
    SetText("pError", sFinal);
    SetVisible("pError", true);
    SetVisible("pDetails", false);
    AdjustWindowPos(40);
    SetEnabled("pCopy", true);
    m_bDone = true;
  } else if (!info.sNameA.IsEmpty() || info.size != -1 || info.tMod_s != 0 || info.tCre_s != 0) {
    // Reached once the record has a name, a size or a time. An empty file counts as arrived, since
    // the unset size is -1 and not 0.
    FillFromInfo(info);
    AdjustWindowPos(32);
    SetEnabled("pCopy", true);
    m_bDone = true;
  }
  return true;
}

void CExplorerItemPropDialog::CloseWindow() {
  // Set first, so that an UpdateGUI call during the closing returns at once and the destructor
  // does not close again.
  m_bClosed = true;
  KillInterval(static_cast<unsigned long>(m_nTimerId));
  ReleaseWaits();
  Close();
}
