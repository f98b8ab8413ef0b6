// tav-gui-html-resources.cpp: resource files named in markup, found in the
// program's resources folder.
#include <sys/stat.h>

#include "platform/zm-sys-text.h"
#include "ui/markup/tav-gui-html-handler.h"

TAV::CStringT<char> CTavGuiHtmlParserHandler::GetResourceFullPath(
    const TAV::CStringT<char>& sName) {
  // A name is one file of the folder: no path, so markup cannot name
  // "../" or absolute places.
  if (sName.IsEmpty() || sName.Find('/') >= 0) return TAV::CStringT<char>();
  const TAV::CStringT<char> sFolder = ZmResourceFolder();
  if (sFolder.IsEmpty()) return TAV::CStringT<char>();
  TAV::CStringT<char> sPath = sFolder + "/" + sName;
  struct stat st;
  if (stat(sPath.GetRawString(), &st) != 0 || !S_ISREG(st.st_mode)) return TAV::CStringT<char>();
  return sPath;
}
