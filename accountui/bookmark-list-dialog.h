// bookmark-list-dialog.h: `CBookmarkListDialog`, the folder bookmarks of
// one server account in a sortable table: a click on a bookmark goes to
// it (the dialog ends with 1 and `m_chosen` holds the resolved folder), a
// row's "Delete" asks, then deletes it through the account manager and
// saves. Every other way out ends with 2.
//
// A markup dialog, driven by element id: the caption "pCaption", the
// table "pTable" with the header buttons "pSortFolder" and "pSortTime"
// ("OnSortFolder", "OnSortTime"), and per row n (from 0, in the order
// shown) the cells "pIcon-n", "pKey-n" (a link, "OnOpen-n"), "pUrl-n"
// (hidden), "pTime-n" and the button "pDelete-n" ("OnDelete-n"). An error
// row (an account the manager does not know) has only "pKey-0".
//
// Main (GUI) thread only.
#pragma once

#include <vector>

#include "accountui/account-ui-html-dialog.h"
#include "filesys/qz-account-manager.h"

class CBookmarkListDialog : public CAccountUiHtmlDialog {
 public:
  // Names the jobs that use a folder of an account (may fill nothing).
  using JobsLookup = void (*)(const TAV::CStringT<char>& sAcctKey,
                              const TAV::CStringT<char>& sServerDir,
                              std::vector<TAV::CStringT<char>>& jobs);
  // One row of the table's model: model columns 0 to 3.
  struct CRow {
    TAV::CStringT<char> sIcon;  // "favorites", "fs_encr" or "fs_zip"
    TAV::CStringT<char> sKey;   // the bookmark key (the folder on the server)
    TAV::CStringT<char> sUrl;   // the folder's URL
    TAV::CStringT<char> sTime;  // the time stamp, "%lld" seconds
  };

  CBookmarkListDialog(IAccountManager* pManager, const TAV::CStringT<char>& sAcctKey);

  // Loads the markup and fills the rows from the account manager.
  bool Load(TavTermErr& err, CStr& sErr);
  int DoModal(long nParent = 0);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  int OnDialogCommand(int nCommand) override;

  // The resolved coordinates of the row shown at `nIndex`; false for an
  // error row or one the manager cannot resolve (`coords` empty then).
  bool GetFolderCoords(int nIndex, QzFolderCoords& coords);
  bool OnBookmarkClick(int nIndex);
  // Asks, deletes and saves; true when the row went.
  bool OnDelete(int nIndex);
  // -1, 0 or 1 for the model column of `nColumnId` (0 icon, 1 key in
  // natural order, 2 time stamp as a number).
  static int CompareItems(const CRow& a, const CRow& b, int nColumnId);
  // Sorts by the column (0, 1 or 2), `bDescending` negating the order.
  void Sort(int nColumnId, bool bDescending);

  const std::vector<CRow>& Rows() const { return m_rows; }

  JobsLookup m_pfnJobsLookup = nullptr;
  QzFolderCoords m_chosen;  // result after 1

 private:
  void Fill();
  void Render();

  IAccountManager* m_pManager;  // not owned
  TAV::CStringT<char> m_sAcctKey;
  std::vector<CRow> m_rows;
  bool m_bErrorRow = false;
  int m_nSortColumn = 2;
  bool m_bDescending = true;
  bool m_bLoaded = false;
};
