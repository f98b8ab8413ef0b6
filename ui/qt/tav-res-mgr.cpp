// tav-res-mgr.cpp: the resources folder's shared images.
#include "ui/qt/tav-res-mgr.h"

#include <QDir>
#include <QFileInfo>

#include "ui/qt/tav-ui-resource-manager.h"

// Hands out shared images from one process-wide manager, built on the first call. Both getters go
// through Cached, which looks up name and size in the getter's own map and, on a miss, finds the
// file with GetResPath and stores the new image there. Callers get a plain pointer while the map
// keeps ownership.
CTavResMgr::RealMgr& CTavResMgr::Mgr() {
  static RealMgr g_single_mgr_object;
  return g_single_mgr_object;
}

bool CTavResMgr::RealMgr::Cleanup() {
  m_images.clear();
  return true;
}

TAV::CStringT<char> CTavResMgr::RealMgr::GetResPath(const TAV::CStringT<char>&,
                                                    const TAV::CStringT<char>& sName) const {
  const QString sFolder = CTavUIQtResourceManager::Get()->GetResourcesFolder();
  const QString s = QString::fromUtf8(sName.GetRawString(), sName.GetLength());
  // A name with ".." anywhere in it, even "a..b.png", is refused like an empty one.
  if (sFolder.isEmpty() || s.isEmpty() || s.contains(u"..")) return TAV::CStringT<char>();
  const QDir dir(sFolder);
  // The order decides: "a.png" at the top of the folder wins over "svg/a.png".
  for (const QString& sSub : {QString(), QStringLiteral("svg/")}) {
    const QString sPath = dir.filePath(sSub + s);
    if (QFileInfo(sPath).isFile()) {
      const QByteArray a = sPath.toUtf8();
      return TAV::CStringT<char>(a.constData(), static_cast<int>(a.size()));
    }
  }
  return TAV::CStringT<char>();
}

CTavUIQtImage* CTavResMgr::RealMgr::Cached(Cache& cache, const TAV::CStringT<char>& sFolder,
                                           const TAV::CStringT<char>& sName, int nSize) {
  if (sName.IsEmpty()) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return nullptr;
  }
  // Name and size kept apart, so that "a1" at 6 and "a" at 16 differ.
  std::string sKey(sName.GetRawString(), static_cast<size_t>(sName.GetLength()));
  // "ok.svg" at size 24 has the key "ok.svg:24".
  sKey += ':' + std::to_string(nSize);
  // The lookup inserts a null entry for a new key, and the reference lets the image be stored
  // below without a second search. References into a std::map stay valid when other entries are
  // added.
  auto& pImage = cache[sKey];
  if (pImage != nullptr) return pImage.get();
  const TAV::CStringT<char> sPath = GetResPath(sFolder, sName);
  // A resource that is not there is an empty image, not a caller error.
  pImage = sPath.IsEmpty() ? std::make_unique<CTavUIQtImage>()
                           : std::make_unique<CTavUIQtImage>(sPath, nSize, nSize);
  return pImage.get();
}

CTavUIQtImage* CTavResMgr::RealMgr::GetImage(const TAV::CStringT<char>& sFolder,
                                             const TAV::CStringT<char>& sName) {
  return Cached(m_imageCache, sFolder, sName, kIconSize);
}

CTavUIQtImage* CTavResMgr::RealMgr::GetIcoImage(const TAV::CStringT<char>& sFolder,
                                                const TAV::CStringT<char>& sName, int nSize) {
  return Cached(m_iconCache, sFolder, sName, nSize);
}
