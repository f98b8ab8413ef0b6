// zm-remote-file-access.h: the folders that the local server offers at its
// root to the account's other devices ("home folders"), as the client edits
// them: `CRemoteFileAccessPage::Folder` and `CRemoteFileAccessPage::Model`,
// with their conversion to and from a server user's home mapping.
//
// A home mapping entry maps a folder name to "R" (read-only) or "W"
// (read-write) followed by "file://" and the folder's path:
//
//   CRemoteFileAccessPage::Model model;
//   if (!model.Init(pServerUser, sOsUser, err, sErr)) ...   // mapping or default
//   QzServAccountHomeMap map;
//   if (!model.ConvertToHomeMapping(map, err, sErr)) ...    // validated
//
// Two folders are the same folder when their comparison paths are equal
// byte for byte: doubled slashes collapsed and one trailing slash removed
// ("/" stays "/"). Folder names are unique regardless of case; no folder
// may lie inside another.
//
// The model also lists, for display, the folders that the server serves on
// its own (removable local volumes and mounted network volumes) when the
// user's two options ask for them (`GetAvailableFolders`); their listers
// have a seam for tests.
//
// Thread-safety: plain values without locks.
#pragma once

#include <cstdint>
#include <type_traits>

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-home-conn-target.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// One mounted network volume offered as a served folder.
struct ZmNetworkShare {
  using tav_relocatable = std::true_type;  // a target and a string
  QzHomeConnTarget m_target;               // folder name, display name, read-only flag
  TAV::CStringT<char> m_sMountPath;        // the local mount path
};

class CRemoteFileAccessPage {
 public:
  using CStr = TAV::CStringT<char>;

  // One served folder.
  struct Folder {
    using tav_relocatable = std::true_type;  // two strings and a flag
    CStr m_sName;              // the name other devices see at the root
    CStr m_sPath;              // the local folder path, slash-separated
    bool m_bReadOnly = false;  // true: other devices may only read

    // The path with doubled slashes collapsed and one trailing slash
    // removed (unless it is "/").
    CStr GetPathForComparision() const;
    // True when `other` lies strictly inside this folder.
    bool IsAncestorOf(const Folder& other) const;
    // Names equal regardless of case, same access, same comparison path.
    bool operator==(const Folder& other) const;
  };

  // The folder set and its display options.
  class Model {
   public:
    enum { kSourceNone = 0, kSourceMapping = 1, kSourceDefault = 2, kSourceUser = 3 };

    Model() = default;
    Model(const Model& other) { *this = other; }
    Model& operator=(const Model& other);

    void Clear();
    // Fills the model for the server user (or none) once: from its home
    // mapping when it has entries, else the operating-system user's profile
    // folder, read-write. Does nothing while the source is not 0.
    bool Init(const QzServAccount* pServerUser, const CStr& sOsUser, TavTermErr& err, CStr& sErr);
    // Replaces the folders by the mapping's entries (source 1, options
    // false); on failure the model is unchanged.
    bool LoadFromHomeMapping(const QzServAccountHomeMap& map, TavTermErr& err, CStr& sErr);
    // Validates the folders and, when valid, replaces `map` by one entry
    // per folder.
    bool ConvertToHomeMapping(QzServAccountHomeMap& map, TavTermErr& err, CStr& sErr) const;
    // The model's folders followed by the automatically served volumes that
    // the two options ask for, made unique by name.
    bool GetAvailableFolders(const CStr& sOsUser, TAV::CTavArray<Folder>& folders,
                             TavTermErr& err, CStr& sErr) const;
    // Same options and the same folders in any order; the source is not
    // compared.
    bool operator==(const Model& other) const;

    int32_t m_nSource = kSourceNone;
    TAV::CTavArray<Folder> m_aFolders;
    bool m_bShowHiddenAndSystemFiles = false;
    bool m_bShowNonSystemDrives = false;
    bool m_bShowNetworkShares = false;
  };
};

// The listers of the automatically served volumes. Unset, the mounted file
// systems of this computer are read.
using ZmListDrivesFn = bool (*)(QzHomeConnTargets& list, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
using ZmListSharesFn = bool (*)(const TAV::CStringT<char>& sOsUser,
                                TAV::CTavArray<ZmNetworkShare>& shares, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
void ZmSetRemoteFileAccessListers(ZmListDrivesFn pfnDrives, ZmListSharesFn pfnShares);
