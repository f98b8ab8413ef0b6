// tav-res-mgr.h: `CTavResMgr`, the process-wide images of the resources
// folder, at the icon size (24 by 24 points) or at a size the caller
// names, each made once and shared for the rest of the process.
//
// Images are found by file name at the top of the resources folder, then
// in its "svg" folder; an SVG is rasterised at the size, any other image
// keeps its own. A name that is not there gives an empty image (it draws
// nothing), cached like any other. An empty name is a caller error: a
// soft assertion and null.
//
// The caches own their images: callers never delete them, and they stay
// valid until the process ends (`Cleanup` does not touch them). Images
// once cached are never reloaded.
//
// Main (GUI) thread only; no locks.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "portable/core/tav-string.h"
#include "ui/qt/tav-ui-image.h"

class CTavResMgr {
 public:
  class RealMgr {
   public:
    RealMgr() = default;
    RealMgr(const RealMgr&) = delete;
    RealMgr& operator=(const RealMgr&) = delete;

    // Deletes the images of the manager's own map (nothing puts any there
    // so far) and returns true; the caches stay.
    bool Cleanup();
    // Nothing: the resources are always the resources folder's.
    void SetResPath(const TAV::CStringT<char>& sPath) { (void)sPath; }
    // The resource's path in UTF-8, or empty; the folder is not used.
    TAV::CStringT<char> GetResPath(const TAV::CStringT<char>& sFolder,
                                   const TAV::CStringT<char>& sName) const;
    // The shared image of the resource at 24 by 24 points, or null for an
    // empty name.
    CTavUIQtImage* GetImage(const TAV::CStringT<char>& sFolder, const TAV::CStringT<char>& sName);
    // The shared image at `nSize` by `nSize` points (its own cache), or
    // null for an empty name.
    CTavUIQtImage* GetIcoImage(const TAV::CStringT<char>& sFolder,
                               const TAV::CStringT<char>& sName, int nSize);

   private:
    using Cache = std::map<std::string, std::unique_ptr<CTavUIQtImage>>;
    CTavUIQtImage* Cached(Cache& cache, const TAV::CStringT<char>& sFolder,
                          const TAV::CStringT<char>& sName, int nSize);

    std::map<std::string, std::unique_ptr<CTavUIQtImage>> m_images;  // owned; filled by nobody yet
    Cache m_imageCache;  // GetImage's, by name and size
    Cache m_iconCache;   // GetIcoImage's, by name and size
  };

  static constexpr int kIconSize = 24;

  static RealMgr& Mgr();
  static bool Cleanup() { return Mgr().Cleanup(); }
};
