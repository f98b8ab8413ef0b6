// account-tree-view.cpp: the account tree's items in its model and the
// tree's view over them: a list with the name (icon and text), size and
// path columns, navigation by folder coordinates or URL, the focused item,
// the checkbox modes and the effective selection.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "accountui/account-tree-utils.h"
#include "accountui/account-tree.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-resolve.h"
#include "filesys/qz-fs-url.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-task-context.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-tree-mvc.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

bool Starts(const CStr& s, const char* psz) {
  return strncmp(s.GetRawString(), psz, strlen(psz)) == 0;
}

bool Ends(const CStr& s, const char* psz) {
  const int n = static_cast<int>(strlen(psz));
  // The length test comes first: with a string shorter than psz, the pointer arithmetic would land
  // before the start of the buffer.
  return s.GetLength() >= n && strcmp(s.GetRawString() + s.GetLength() - n, psz) == 0;
}

// The list's columns and fields.
constexpr unsigned short kColName = CAccountTreeModel::enColDisplayName;
constexpr unsigned short kColSize = 5;
constexpr unsigned short kColPath = CAccountTreeModel::enColPath;
constexpr unsigned short kColIndex = 100;  // the model's index, not shown
constexpr unsigned short kFieldText = 1;
constexpr unsigned short kFieldImage = 2;

// Both an empty folder and "/" give "/name", so the root never yields a double slash: "/" and "a"
// make "/a", "/a" and "b" make "/a/b".
CStr JoinPath(const CStr& sFolder, const CStr& sName) {
  if (sFolder.IsEmpty() || sFolder == CStr("/")) return CStr("/") + sName;
  return sFolder + "/" + sName;
}

// Does not go above the root: "/a/b" gives "/a", while "/a" and a path without any slash give "/".
CStr ParentOf(const CStr& sPath) {
  const int n = sPath.ReverseFind('/');
  if (n <= 0) return CStr("/");
  return sPath.Left(n);
}

CStr StripTail(CStr s) {
  while (s.GetLength() > 1 && s[s.GetLength() - 1] == '/' && !Ends(s, "://") && !Ends(s, ":///"))
    s = s.Left(s.GetLength() - 1);
  return s;
}

// The folder URL of a path in the file system of `sRootUrl`.
CStr UrlOf(const CStr& sRootUrl, const CStr& sPath) {
  if (sPath.IsEmpty() || sPath == CStr("/")) return sRootUrl;
  CStr s = sRootUrl;
  if (Ends(s, "/")) s = s.Left(s.GetLength() - 1);
  return s + sPath;
}

}  // namespace

// --------------------------------------------------------------------------
// The model's items

void CAccountTreeModel::SyncAccounts() {
  m_items.clear();
  m_bFolderShown = false;
  CItem local;
  local.m_nType = enItemAccount;
  local.m_sName = "Local Files";
  local.m_sUrl = "file:///";
  local.m_sAccountKey = "file://@";
  // The local item has to stay first, because CAccountTree::SelectExpandLocalFileSys focuses item
  // 0. Without an account manager it is the whole list.
  m_items.push_back(local);
  if (m_pAccountManager == nullptr) return;
  for (int i = 0; i < FileSysLib::GetCount(); i++) {
    QzFileSys* pKind = FileSysLib::GetFsInfoByIdx(static_cast<unsigned>(i));
    if (pKind == nullptr) continue;
    const CStr sKindName = pKind->GetStr(QzFileSys::eFsProps(QzFsProp_DisplayName));
    TAV::CTavList<CStr> keys;
    m_pAccountManager->ListAccountsForFs(sKindName, keys);
    for (__POSITION* pos = keys.GetHeadPosition(); pos != nullptr;) {
      const CStr& sKey = keys.GetNext(pos);
      QzConnectInfo conn;
      if (!m_pAccountManager->GetAccountConnByKey(sKey, conn)) continue;
      if (Starts(conn.m_sUrlA, "file://")) continue;  // the local item is there already
      CItem item;
      item.m_nType = enItemAccount;
      item.m_sName = conn.m_sDisplayNameA.IsEmpty() ? conn.m_sUrlA : conn.m_sDisplayNameA;
      item.m_sUrl = conn.m_sUrlA;
      item.m_sAccountKey = sKey;
      m_items.push_back(item);
    }
  }
}

// Works on its arguments alone and touches no model state, which is what lets CNavJob::Run call it
// on a worker thread. The output list is assigned only after a successful listing, so a failure
// leaves it as it was.
bool CAccountTreeModel::ListFolderItems(const QzFolderCoords& coords, QzFileSys* pFs,
                                        const CStr& sFolder, std::vector<CItem>& items,
                                        TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> entries;
  if (!pFs->ListDir(sFolder, false, entries, err, sErr)) return false;
  std::vector<CItem> folders, files;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& info = entries.GetNext(pos);
    if (info.sNameA.IsEmpty() || info.sNameA == CStr(".") || info.sNameA == CStr("..")) continue;
    CItem item;
    item.m_nType = info.IsFolderOrLinkToFolder() ? enItemFolder : enItemFile;
    // The shown name may differ from the stored one. The path, and the URL made from it, use the
    // stored name, because that is what the file system is asked for later.
    item.m_sName = info.sDisplayName.IsEmpty() ? info.sNameA : info.sDisplayName;
    item.m_sPath = JoinPath(sFolder, info.sNameA);
    item.m_sUrl = UrlOf(coords.conn.m_sUrlA, item.m_sPath);
    item.m_sAccountKey = coords.sAcctKeyA;
    // A size of -1 marks "no size"; FillView then leaves the cell empty, while a file of 0 bytes
    // still shows 0.
    item.m_nSize = item.m_nType == enItemFile ? info.size : -1;
    (item.m_nType == enItemFolder ? folders : files).push_back(item);
  }
  // Orders by the shown name. The strict "< 0" matters, since std::sort requires that equal names
  // compare as not less.
  auto byName = [](const CItem& a, const CItem& b) {
    return CExplorerSortTraits::Compare(a.m_sName, b.m_sName) < 0;
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  // Folders come before files, each group sorted by itself.
  items = std::move(folders);
  items.insert(items.end(), files.begin(), files.end());
  return true;
}

void CAccountTreeModel::SetFolderItems(std::vector<CItem> items) {
  m_items = std::move(items);
  m_bFolderShown = true;
}

// The blocking counterpart of a navigation: it lists on the calling thread and replaces the items
// only on success, so an error keeps the earlier list.
bool CAccountTreeModel::FillFolder(const QzFolderCoords& coords, QzFileSys* pFs,
                                   const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  std::vector<CItem> items;
  if (!ListFolderItems(coords, pFs, sFolder, items, err, sErr)) return false;
  SetFolderItems(std::move(items));
  return true;
}

// Accepts any number, so the -1 that GetCurrentItem gives for "no item" can be passed straight in
// and comes back as null. The pointer leads into m_items and holds only until the list is next
// replaced.
const CAccountTreeModel::CItem* CAccountTreeModel::GetItem(int nItem) const {
  if (nItem < 0 || static_cast<size_t>(nItem) >= m_items.size()) return nullptr;
  return &m_items[static_cast<size_t>(nItem)];
}

CAccountTreeModel::CItem* CAccountTreeModel::GetItem(int nItem) {
  if (nItem < 0 || static_cast<size_t>(nItem) >= m_items.size()) return nullptr;
  return &m_items[static_cast<size_t>(nItem)];
}

int32_t CAccountTreeModel::GetItemType(int nItem) const {
  const CItem* p = GetItem(nItem);
  return p == nullptr ? enItemNone : p->m_nType;
}

CStr CAccountTreeModel::GetURL(int nItem) const {
  const CItem* p = GetItem(nItem);
  return p == nullptr ? CStr() : p->m_sUrl;
}

CStr CAccountTreeModel::GetAccountKey(int nItem) const {
  const CItem* p = GetItem(nItem);
  return p == nullptr ? CStr() : p->m_sAccountKey;
}

// Serves the name and path alone; other columns, and a number out of range, give an empty string.
// FillView formats the size from the item itself.
CStr CAccountTreeModel::GetColumnValue(int nItem, int nColumn) const {
  const CItem* p = GetItem(nItem);
  if (p == nullptr) return CStr();
  if (nColumn == enColDisplayName) return p->m_sName;
  if (nColumn == enColPath) return p->m_sPath;
  return CStr();
}

// Compares the shown name exactly, case included, and takes the first match in list order; -1
// means that no item has it.
int CAccountTreeModel::FindItemByName(const CStr& sName) const {
  for (size_t i = 0; i < m_items.size(); i++)
    if (m_items[i].m_sName == sName) return static_cast<int>(i);
  return -1;
}

// --------------------------------------------------------------------------
// The view

CAccountTree::CAccountTree() = default;

// m_spSelf exists only once a navigation has started. A job still running shares ownership of its
// file system and its data, so it does not depend on the tree's members.
CAccountTree::~CAccountTree() {
  // Results still on their way find no tree; the workers end with their
  // listing (each ends with its file system's answer or error).
  if (m_spSelf) *m_spSelf = nullptr;
  m_pNavContext.reset();
}

// The view is built at the first request, so a tree whose element is never asked for may have no
// list; other methods test m_pList or build it themselves.
ITavUIElement* CAccountTree::GetElement() {
  if (!m_pList) BuildView();
  return m_pList->GetElement();
}

// Sets up columns, icons and listeners, but no rows. The hidden index column is what ties a row
// back to its model item in ItemOfRow.
void CAccountTree::BuildView() {
  m_pList.reset(new CTavUIListViewNew);
  m_pList->Columns()
      ->Add((new CTavUIListViewColumn(kColName))
                ->Title(u"Name")
                ->Width(260)
                ->Fields()
                .AddImage(kFieldImage)
                ->LeftPadding(4)
                ->AddText(kFieldText)
                ->LeftPadding(4)
                ->FlexyWidth()
                ->EndFields())
      ->Add((new CTavUIListViewColumn(kColSize))
                ->Title(u"Size")
                ->Width(90)
                ->Fields()
                .AddText(kFieldText)
                ->LeftPadding(4)
                ->EndFields())
      ->Add((new CTavUIListViewColumn(kColPath))
                ->Title(u"Path")
                ->Width(200)
                ->Fields()
                .AddText(kFieldText)
                ->LeftPadding(4)
                ->EndFields())
      ->Add((new CTavUIListViewColumn(kColIndex))
                ->NoView(true)
                ->Fields()
                .AddText(kFieldText)
                ->EndFields())
      ->EndColumns();
  m_pList->SetLastColumnFlexy();
  const char* icons[] = {"folder", "file", "fs_remote", "fs_macos"};
  // The image ids start at 1: 1 folder, 2 file, 3 remote account, 4 local files. FillView uses
  // these numbers, so the order of the names above must match it.
  for (int i = 0; i < 4; i++) m_pList->AddSharedImage(i + 1, TavGetIconImage(icons[i], 16));
  m_pList->OnItemFocusChanged.AddListener(
      new CTav1ArgEventHandlerT<CAccountTree, CTavUITreeMVCIter>(this, &CAccountTree::OnListFocus));
  m_pList->OnListKeyboardEvent.AddListener(
      new CTav1ArgEventHandlerT<CAccountTree, CTavUIEvent*>(this, &CAccountTree::OnListKey));
  m_pList->OnFieldMouseEvent.AddListener(
      new CTavUITreeMVCMethodDelegate<CTavUIListViewNew::FieldMouseEvent, CAccountTree, void,
                                      CTavUIEvent*, CTavUITreeMVCIter, unsigned short,
                                      unsigned short>(this, &CAccountTree::OnListMouse));
}

// Throws all rows away and rebuilds them from the model, so it must run after each replacement of
// the items; otherwise the stored indexes would point at the wrong ones. It needs a model and
// leaves the focus to the caller.
void CAccountTree::FillView() {
  if (!m_pList) BuildView();
  m_pList->ClearAll();
  for (size_t i = 0; i < m_pModel->GetItemCount(); i++) {
    const CAccountTreeModel::CItem* p = m_pModel->GetItem(static_cast<int>(i));
    const CTavUITreeMVCIter it = m_pList->AddItem();
    int nImage = 2;
    if (p->m_nType == CAccountTreeModel::enItemFolder) nImage = 1;
    if (p->m_nType == CAccountTreeModel::enItemAccount)
      nImage = Starts(p->m_sUrl, "file://") ? 4 : 3;
    m_pList->SetItemData(it, kColName, kFieldImage, CTavUIVariant(nImage));
    m_pList->SetItemData(it, kColName, kFieldText, CTavUIVariant(GfUtf8ToUnicode(p->m_sName)));
    if (p->m_nSize >= 0) {
      CStr sSize;
      sSize.Format("%lld", static_cast<long long>(p->m_nSize));
      m_pList->SetItemData(it, kColSize, kFieldText, CTavUIVariant(GfUtf8ToUnicode(sSize)));
    }
    m_pList->SetItemData(it, kColPath, kFieldText, CTavUIVariant(GfUtf8ToUnicode(p->m_sPath)));
    m_pList->SetItemData(it, kColIndex, kFieldText, CTavUIVariant(static_cast<int>(i)));
  }
}

// Reads the model index that FillView stored in the row. The text is tested first to tell a row
// without an index, which gives -1, from the row of item 0.
int CAccountTree::ItemOfRow(const CTavUITreeMVCIter& item) {
  const CStrW s = m_pList->GetItemData(item, kColIndex, kFieldText).GetString();
  if (s.IsEmpty()) return -1;
  return m_pList->GetItemData(item, kColIndex, kFieldText).GetInt();
}

int CAccountTree::GetCurrentItem() {
  if (!m_pList) return -1;
  CTavUITreeMVCIter it;
  if (!m_pList->GetFocusedItem(it)) return -1;
  return ItemOfRow(it);
}

// Walks the rows until one carries the index. If none does, for example for -1, the focus stays
// where it is.
void CAccountTree::SetCurrentItem(int nItem) {
  if (!m_pList) return;
  CTavUITreeMVCIter it;
  for (bool b = m_pList->GetFirstItem(it); b; b = m_pList->GetNextItem(it)) {
    if (ItemOfRow(it) == nItem) {
      m_pList->GetTree()->SetFocusedItem(it);
      return;
    }
  }
}

bool CAccountTree::OnListFocus(CTavUITreeMVCIter item) {
  if (m_spOnCurrentItemChanged) m_spOnCurrentItemChanged->Invoke(this, ItemOfRow(item));
  return true;
}

bool CAccountTree::OnListKey(CTavUIEvent* pEvent) {
  (void)pEvent;
  return false;
}

// Reacts to button presses only, not to releases or moves. The focus callback runs for each press,
// before a double click is acted on.
void CAccountTree::OnListMouse(CTavUIEvent* pEvent, CTavUITreeMVCIter item, unsigned short,
                               unsigned short) {
  if (pEvent == nullptr || !pEvent->m_bDown) return;
  if (m_spOnFocus) m_spOnFocus->Invoke();
  if (pEvent->m_bDoubleClick) {
    // OnActionOpen works on the focused item, so the clicked row has to get the focus first.
    m_pList->GetTree()->SetFocusedItem(item);
    OnActionOpen();
  }
}

// The text is stored before the callback runs, so a listener can already read it from the tree.
// The error code in m_lastErr is set by the callers.
void CAccountTree::NavigationError(const CStr& sText) {
  m_sLastError = sText;
  if (m_spOnNavigationError) m_spOnNavigationError->Invoke(this, sText);
}

// --------------------------------------------------------------------------
// Navigation: the connection and the listing on a worker, the result on
// the UI thread

void CAccountTree::CNavJob::Run() {
  // Held for the whole run, connection and listing together: two navigations may share one file
  // system, and the lock makes the second wait for the first.
  std::lock_guard<std::mutex> lock(m_spFs->m_cs);
  QzFileSys* pFs = m_spFs->m_pFs;
  const CStr sUrl = m_coords.conn.m_sUrlA;
  CStr sErr;
  if (m_bConnect) {
    if (QzGetAdapterFSType(m_coords.opts) != 0) {
      // An encrypted or compressed folder: its overlay over the folder's
      // own file system, as its folder options say.
      TAV::CTavAutoPtr<QzFileSys> pOverlay;
      // The expansion gets a copy, so m_coords, which the tree takes over on success, stays as the
      // navigation was asked for.
      QzFolderCoords coords = m_coords;
      if (!QzExpandConnectFS(pOverlay, coords, nullptr, m_err, sErr)) {
        m_sError = "Cannot connect to '" + sUrl + "': " + sErr;
        return;
      }
      // The overlay takes the place of the file system that NavigateTo created, and the reset
      // destroys that one. Both raw pointers must follow at once, or the listing below would use a
      // deleted object.
      m_spFs->m_pOwned.reset(pOverlay.Detach());
      m_spFs->m_pFs = pFs = m_spFs->m_pOwned.get();
    } else if (!pFs->ConnectFS(m_coords, nullptr, m_err, sErr)) {
      m_sError = "Cannot connect to '" + sUrl + "': " + sErr;
      return;
    }
    // A connection may succeed on a URL that names a file. The root is therefore checked here; in
    // that case there is no error text and "not a folder" fills in.
    CFileInfo info;
    if (!pFs->GetInfo("/", info, m_err, sErr) || !info.IsFolderOrLinkToFolder()) {
      m_sError = "Cannot open '" + sUrl + "': " + (sErr.IsEmpty() ? CStr("not a folder") : sErr);
      return;
    }
  }
  if (!CAccountTreeModel::ListFolderItems(m_coords, pFs, m_sFolder, m_items, m_err, sErr)) {
    m_sError = "Cannot list '" + UrlOf(sUrl, m_sFolder) + "': " + sErr;
    return;
  }
  // Reached only after a complete listing; each earlier return leaves its reason in m_sError
  // instead.
  m_bOk = true;
}

// The worker's part: a navigation already replaced by a newer one is not
// listed at all.
class CAccountTree::CNavListAction : public CTavActionBase {
 public:
  CNavListAction(std::shared_ptr<CNavJob> spJob, std::shared_ptr<std::atomic<int>> spLatest)
      : CTavActionBase("account-tree-list"),
        m_spJob(std::move(spJob)),
        m_spLatest(std::move(spLatest)) {}
  using CTavActionBase::Execute;
  // The outcome travels in the job, not in the return value. A skipped job also returns true, and
  // OnNavigationResult then discards it by its number.
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&) override {
    if (m_spLatest->load() == m_spJob->m_nSeq) m_spJob->Run();
    return true;
  }

 private:
  std::shared_ptr<CNavJob> m_spJob;
  // Shared, so it can still be read after the tree has gone, and atomic, since the UI thread
  // writes it while workers read it.
  std::shared_ptr<std::atomic<int>> m_spLatest;
};

// The UI thread's part, which finds the tree only while it lives.
class CAccountTree::CNavShowAction : public CTavActionBase {
 public:
  CNavShowAction(std::shared_ptr<CAccountTree*> spTree, std::shared_ptr<CNavJob> spJob)
      : CTavActionBase("account-tree-show"),
        m_spTree(std::move(spTree)),
        m_spJob(std::move(spJob)) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&) override {
    if (*m_spTree != nullptr) (*m_spTree)->OnNavigationResult(*m_spJob);
    return true;
  }

 private:
  // A shared slot that holds the tree's address; the destructor sets it to null. The slot is not
  // atomic, so the tree must be destroyed on the UI thread, where this action runs too.
  std::shared_ptr<CAccountTree*> m_spTree;
  std::shared_ptr<CNavJob> m_spJob;
};

// Numbers the job, then chains the worker's listing and the UI thread's display. True means
// "started", not "succeeded": the outcome arrives through OnNavigationResult.
bool CAccountTree::StartNavigation(const std::shared_ptr<CNavJob>& spJob) {
  if (!m_pNavContext) {
    // Up to four listings at once (a slow server does not hold up a
    // local folder); each file system still serves one at a time.
    m_pNavContext.reset(new TavTaskExecContext(4, 0));
    m_spSelf = std::make_shared<CAccountTree*>(this);
    m_spLatestNav = std::make_shared<std::atomic<int>>(0);
  }
  // The newest number wins. If 5 is still listing when 6 starts, the result of 5 is dropped
  // because 5 is not m_nNavStarted. The number is published before the task starts, or the worker
  // would take its own job for an outdated one.
  spJob->m_nSeq = ++m_nNavStarted;
  m_spLatestNav->store(spJob->m_nSeq);
  ShowBusy(true);
  CRefCountingPtr<ITavTask> spTask =
      m_pNavContext->CreateTask(new CNavListAction(spJob, m_spLatestNav));
  // The follow-up is attached before Start, so that even a listing that ends at once has it.
  spTask->NextOnMain(new CNavShowAction(m_spSelf, spJob));
  spTask->Start();
  return true;
}

// Runs on the UI thread and is where a navigation changes the tree. After a failure the old
// folder, its file system and its items all stay in place, so the user can go on from there.
void CAccountTree::OnNavigationResult(CNavJob& job) {
  // A newer navigation (or a folder set meanwhile) replaced this one.
  if (job.m_nSeq != m_nNavStarted || m_nNavEnded == m_nNavStarted) return;
  m_nNavEnded = job.m_nSeq;
  ShowBusy(false);
  if (!job.m_bOk) {
    m_lastErr = job.m_err;
    NavigationError(job.m_sError);
    return;
  }
  // A new connection is kept for the tree's later use; a listing within the shown file system
  // brings no new one.
  if (job.m_bConnect) m_fileSystems.push_back(job.m_spFs);
  m_coords = job.m_coords;
  m_spShownFs = job.m_spFs;
  m_pFs = job.m_spFs->m_pFs;
  m_sFolder = job.m_sFolder;
  m_selection.clear();
  m_bItemsListed = true;
  // Moves the items out of the job, so the job cannot be shown a second time.
  m_pModel->SetFolderItems(std::move(job.m_items));
  FillView();
  // Without a name to focus, the first item gets it, or none in an empty folder. A name that is no
  // longer there gives -1 and sets no focus.
  const int nFocus = job.m_sFocusName.IsEmpty() ? (m_pModel->GetItemCount() > 0 ? 0 : -1)
                                                : m_pModel->FindItemByName(job.m_sFocusName);
  if (nFocus >= 0) SetCurrentItem(nFocus);
  // Comes last, when folder, items and focus all agree, since the listener may query the tree or
  // start another navigation.
  if (m_spOnNavigationDone) m_spOnNavigationDone->Invoke(this, GetCurrentURL(), job.m_bFlag);
}

void CAccountTree::ShowBusy(bool bBusy) {
  if (!m_pList) return;
  QWidget* pView = m_pList->GetTree()->TreeMVCView();
  if (pView == nullptr) return;
  if (bBusy)
    pView->setCursor(Qt::BusyCursor);
  else
    pView->unsetCursor();
}

// Makes a result still on its way count as ended. With 7 started and 6 ended, both become 7, and
// OnNavigationResult then ignores 7. The worker itself is not stopped.
void CAccountTree::DropNavigation() {
  if (m_nNavEnded != m_nNavStarted) ShowBusy(false);
  m_nNavEnded = m_nNavStarted;
}

// Lists a folder over a connection that exists already, so coords must be those spFs was connected
// with. The job holds copies, so callers may pass the tree's own members.
bool CAccountTree::ShowFolder(const QzFolderCoords& coords, const std::shared_ptr<CTreeFs>& spFs,
                              const CStr& sFolder, const CStr& sFocusName, bool bFlag) {
  auto spJob = std::make_shared<CNavJob>();
  spJob->m_coords = coords;
  spJob->m_spFs = spFs;
  spJob->m_sFolder = sFolder;
  spJob->m_sFocusName = sFocusName;
  spJob->m_bFlag = bFlag;
  return StartNavigation(spJob);
}

bool CAccountTree::NavigateTo(const QzFolderCoords& coordsIn, bool bLastIsName) {
  if (m_pModel == nullptr) return false;
  QzFolderCoords coords = coordsIn;
  CStr sName;
  CStr sUrl = StripTail(coords.conn.m_sUrlA);
  if (bLastIsName) {
    const int n = sUrl.ReverseFind('/');
    if (n > 0 && !Starts(sUrl.Mid(n - 2), "://")) {
      sName = sUrl.Mid(n + 1);
      sUrl = sUrl.Left(n);
    }
  }
  coords.conn.m_sUrlA = sUrl;
  auto spFs = std::make_shared<CTreeFs>();
  spFs->m_pOwned.reset(FileSysLib::CreateByUrl(sUrl));
  spFs->m_pFs = spFs->m_pOwned.get();
  if (spFs->m_pFs == nullptr) {
    // An older navigation must not finish later and cover this error with its folder.
    DropNavigation();
    NavigationError("No file system for '" + sUrl + "'");
    return false;
  }
  auto spJob = std::make_shared<CNavJob>();
  spJob->m_coords = coords;
  spJob->m_spFs = spFs;
  spJob->m_bConnect = true;
  // Paths in the tree are relative to the connected URL, so "/" is that URL's own folder and
  // NavigateUp does not go above it.
  spJob->m_sFolder = "/";
  spJob->m_sFocusName = sName;
  spJob->m_bFlag = bLastIsName;
  return StartNavigation(spJob);
}

bool CAccountTree::NavigateToURL(const CStr& sUrlIn) {
  if (m_pModel == nullptr) return false;
  CStr sUrl = sUrlIn;
  sUrl.TrimLeft();
  sUrl.TrimRight();
  if (Starts(sUrl, "/")) sUrl = "file://" + sUrl;
  QzFolderCoords coords;
  IAccountManager* pAm = m_pModel->GetAccountManager();
  if (pAm != nullptr && !Starts(sUrl, "file://")) {
    TavTermErr err;
    CStr sErr;
    if (!QzResolveByUrl(*pAm, sUrl, coords, err, sErr)) {
      // No account of the manager serves it: the URL's own connection,
      // which asks for what it lacks when it connects.
      if (FileSysLib::GetFsInfoByUrl(sUrl) == nullptr) {
        m_lastErr = err;
        DropNavigation();
        NavigationError(sErr);
        return false;
      }
      // Starts from fresh coordinates, so nothing the failed lookup may have written is carried
      // into the connection.
      coords = QzFolderCoords();
      coords.conn.m_sUrlA = sUrl;
    }
  } else {
    coords.conn.m_sUrlA = sUrl;
    // The same key that SyncAccounts gives the local item.
    if (Starts(sUrl, "file://")) coords.sAcctKeyA = "file://@";
  }
  return NavigateTo(coords, false);
}

// Returns to the list of accounts. The pending navigation is dropped first, or its result would
// replace that list afterwards. With no file system set, GetCurrentURL is empty until a folder is
// opened.
void CAccountTree::SelectExpandLocalFileSys() {
  if (m_pModel == nullptr) return;
  DropNavigation();
  m_pModel->SyncAccounts();
  m_coords = QzFolderCoords();
  m_pFs = nullptr;
  m_spShownFs.reset();
  m_bItemsListed = false;
  m_sFolder.Empty();
  m_selection.clear();
  FillView();
  SetCurrentItem(0);
}

// An account opens a new connection by its URL, a folder is listed over the present one, and a
// file is not opened here: the result is false.
bool CAccountTree::OnActionOpen() {
  const int nItem = GetCurrentItem();
  const CAccountTreeModel::CItem* p = m_pModel == nullptr ? nullptr : m_pModel->GetItem(nItem);
  if (p == nullptr) return false;
  // Copies: the items are replaced by the navigation.
  const CStr sUrl = p->m_sUrl, sPath = p->m_sPath;
  if (p->m_nType == CAccountTreeModel::enItemAccount) return NavigateToURL(sUrl);
  if (p->m_nType != CAccountTreeModel::enItemFolder || !m_spShownFs) return false;
  return ShowFolder(m_coords, m_spShownFs, sPath, CStr(), false);
}

bool CAccountTree::OnActionRefresh() {
  if (!m_spShownFs || m_pModel == nullptr) return false;
  // A navigation on its way lists afresh anyway; a refresh of the folder
  // still shown (a task's end elsewhere) must not replace it.
  if (IsNavigating()) return true;
  // The focus is remembered by name, not by number, since items may have come or gone and moved
  // the rows.
  const CAccountTreeModel::CItem* p = m_pModel->GetItem(GetCurrentItem());
  const CStr sFocus = p == nullptr ? CStr() : p->m_sName;
  return ShowFolder(m_coords, m_spShownFs, m_sFolder, sFocus, false);
}

// From "/a/b" it lists "/a" and asks for the focus on "b", the folder just left. At the root it
// returns false.
bool CAccountTree::NavigateUp() {
  if (!m_spShownFs || m_sFolder.IsEmpty() || m_sFolder == CStr("/")) return false;
  const CStr sName = m_sFolder.Mid(m_sFolder.ReverseFind('/') + 1);
  return ShowFolder(m_coords, m_spShownFs, ParentOf(m_sFolder), sName, false);
}

CStr CAccountTree::GetCurrentURL() const {
  if (m_pFs == nullptr) return CStr();
  return UrlOf(m_coords.conn.m_sUrlA, m_sFolder);
}

// Mode 0 allows no checks, mode 2 folders only, and other modes both folders and files. Accounts
// cannot be checked. False means nothing was changed.
bool CAccountTree::SetItemChecked(int nItem, bool bChecked) {
  CAccountTreeModel::CItem* p = m_pModel == nullptr ? nullptr : m_pModel->GetItem(nItem);
  if (p == nullptr || m_nCheckboxMode == 0) return false;
  if (p->m_nType != CAccountTreeModel::enItemFolder && p->m_nType != CAccountTreeModel::enItemFile)
    return false;
  if (m_nCheckboxMode == 2 && p->m_nType != CAccountTreeModel::enItemFolder) return false;
  p->m_bChecked = bChecked;
  return true;
}

// With checkboxes on, the checked items count; otherwise the selected rows do. Accounts are left
// out. Without a model the result is empty and m_selection keeps its value.
void CAccountTree::ComputeEffectiveSelection(std::vector<CStr>& paths) {
  paths.clear();
  auto add = [&](int nItem) {
    const CAccountTreeModel::CItem* p = m_pModel->GetItem(nItem);
    if (p == nullptr) return;
    if (p->m_nType != CAccountTreeModel::enItemFolder &&
        p->m_nType != CAccountTreeModel::enItemFile)
      return;
    // A path is added once and keeps its first place, so the order of the list is preserved.
    if (std::find(paths.begin(), paths.end(), p->m_sPath) == paths.end())
      paths.push_back(p->m_sPath);
  };
  if (m_pModel == nullptr) return;
  if (m_nCheckboxMode != 0) {
    for (size_t i = 0; i < m_pModel->GetItemCount(); i++)
      if (m_pModel->GetItem(static_cast<int>(i))->m_bChecked) add(static_cast<int>(i));
  } else if (m_pList) {
    TAV::CTavList<CTavUITreeMVCIter> rows;
    m_pList->GetSelectedItems(rows);
    for (__POSITION* pos = rows.GetHeadPosition(); pos != nullptr;)
      add(ItemOfRow(rows.GetNext(pos)));
    // With nothing usable selected, the focused item stands in.
    if (paths.empty()) add(GetCurrentItem());
  }
  // The file actions read m_selection rather than the list, so this method has to run before them.
  m_selection = paths;
}

void CAccountTree::ShowDetails(bool bShow) {
  m_bDetails = bShow;
  if (!m_pList) BuildView();
  // 1 and 2 are the places of the size and path columns in the order BuildView adds them, counted
  // from 0; they are not the column ids, as size has id 5.
  m_pList->GetTree()->SetColumnVisible(1, bShow);
  m_pList->GetTree()->SetColumnVisible(2, bShow);
}
