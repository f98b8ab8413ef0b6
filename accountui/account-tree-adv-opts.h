// account-tree-adv-opts.h: the advanced option table of the connection
// kinds (`QzAdvOpt`, `PopulateServerAcctOpts`), the GUI record of a kind
// (`FsUinfo`) and a backend's icon name (`TavGetFileSysInfo`).
//
// Each `QzAdvOpt` names the URL prefix of the kind it belongs to, its type
// and caption, and points at the value it edits inside one connection
// description (or, for a temporary value, at a string the dialog keeps).
// Types 1 to 6 are rows of the connection edit dialog's advanced options;
// 7 to 14 carry the captions and help texts of its standard fields.
//
//   TAV::CTavArray<QzAdvOpt> opts;
//   PopulateServerAcctOpts(opts, conn);       // references into conn
//   for (QzAdvOpt& o : opts) if (o.m_sScheme == "webdav://") ...
//
// The records point into the connection they were made for: refill them
// whenever that connection moves or is replaced.
//
// Thread-safety: plain values; main (GUI) thread in practice.
#pragma once

#include <map>
#include <type_traits>
#include <vector>

#include "filesys/qz-connect-info.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"

class CTavUICheckBox;
class CTavUIEdit;
class CTavUISelect;

enum QzAdvOptType : int {
  QzAdvOpt_None = 0,
  QzAdvOpt_Checkbox = 1,
  QzAdvOpt_Number = 2,
  QzAdvOpt_Text = 3,
  QzAdvOpt_Path = 4,
  QzAdvOpt_Select = 5,
  QzAdvOpt_Temp = 6,
  QzAdvOpt_ServerAddress = 7,
  QzAdvOpt_InitialPath = 8,
  QzAdvOpt_UserId = 9,
  QzAdvOpt_Password = 10,
  QzAdvOpt_DisplayName = 11,
  QzAdvOpt_EMail = 12,
  QzAdvOpt_PrivateKey = 13,
  QzAdvOpt_ClientCert = 14,
};

class QzAdvOpt {
 public:
  using CStr = TAV::CStringT<char>;
  using tav_relocatable = std::true_type;  // strings, scalars and plain pointers
  QzAdvOpt() = default;

  // The "{value|caption value2|caption2 ...}" list of a select: values in
  // order and the caption of each value that has one. A value without
  // "|caption" is its own caption. False with a text when the list is not
  // braced, a value is empty of both, or the braces do not close.
  bool ParseSelectOptionList(std::vector<CStr>& values, std::map<CStr, CStr>& captions,
                             CStr& sErr) const;

  QzAdvOptType m_type = QzAdvOpt_None;
  CStr m_sScheme;                         // the URL prefix of the kind
  bool* m_pBool = nullptr;                // type 1
  CStr* m_pStr = nullptr;                 // types 3 to 6
  int32_t* m_pInt = nullptr;              // type 2
  CStr m_sCaption;                        // UTF-8
  CStr m_sHelp;                           // UTF-8
  CTavUICheckBox* m_pCheckbox = nullptr;  // set by the dialog's row
  CTavUIEdit* m_pEdit = nullptr;          // set by the dialog's row
  CTavUISelect* m_pSelect = nullptr;      // set by the dialog's row
  CStr m_sOptionList;                     // type 5
};

// Empties `opts` and fills it with every record of the table, for all
// kinds, pointing into `conn`.
void PopulateServerAcctOpts(TAV::CTavArray<QzAdvOpt>& opts, QzConnectInfo& conn);

// The GUI record of a kind, by its display name; an unknown name gives the
// record of the empty name (a generic connection).
struct FsUinfo {
  const char* m_pszDisplayName;
  const char* m_pszTitleId;
  const char* m_pszTitle;
  const char* m_pszDescriptionId;
  const char* m_pszDescription;
  static const FsUinfo& GetFsUinfo(const TAV::CStringT<char>& sDisplayName);
};

// The kind's display name, its icon name (the backend's icon resource
// without its extension; `sIcon` is kept when the backend has none) and
// its URL prefix. False (nothing changed) without a file system.
bool TavGetFileSysInfo(QzFileSys* pFs, TAV::CStringT<char>& sKind, TAV::CStringT<char>& sIcon,
                       TAV::CStringT<char>& sType);
