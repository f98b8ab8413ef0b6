// tav-path-split.cpp: joining and splitting paths, extensions and first
// folders.
#include "portable/files/tav-path.h"

namespace {

template <typename T>
bool StartsWithSlash(const TAV::CStringT<T>& s) {
  return !s.IsEmpty() && s[0] == static_cast<T>('/');
}

template <typename T>
void RemoveOneTailSlash(TAV::CStringT<T>& s) {
  const int n = s.GetLength();
  if (n > 0 && s[n - 1] == static_cast<T>('/')) s.Truncate(n - 1);
}

// Steps 3 and 4 of the join, common to both forms: the folder has already
// been given its trailing "/" where the relative path needs one.
template <typename T>
TAV::CStringT<T> FinishConcat(TAV::CStringT<T> sPath, const TAV::CStringT<T>& sRelPath) {
  if (StartsWithSlash(sRelPath)) RemoveOneTailSlash(sPath);
  sPath += sRelPath;
  // Cutting the "/" of a result that is only "/" would turn the root into
  // the empty path, which callers read as "no path" or as "relative".
  if (sPath.GetLength() > 1) RemoveOneTailSlash(sPath);
  return sPath;
}

template <typename T>
TAV::CStringT<T> TextAfterLastSlash(const TAV::CStringT<T>& sPath) {
  const int iSlash = sPath.ReverseFind(static_cast<T>('/'));
  return iSlash < 0 ? sPath : sPath.Mid(iSlash + 1);
}

template <typename T>
TAV::CStringT<T> TextBeforeLastSlash(const TAV::CStringT<T>& sPath) {
  const int iSlash = sPath.ReverseFind(static_cast<T>('/'));
  return iSlash < 0 ? TAV::CStringT<T>() : sPath.Left(iSlash);
}

// The index of the extension's dot, or -1 when the last component has none.
int FindExtDot(const TAV::CStringT<char>& sPath) {
  const int iDot = sPath.ReverseFind('.');
  return iDot > sPath.ReverseFind('/') ? iDot : -1;
}

template <typename T>
TAV::CStringT<T> FirstFolder(const TAV::CStringT<T>& sPath) {
  if (sPath.IsEmpty()) return TAV::CStringT<T>();
  TAV_SOFTASSERT(StartsWithSlash(sPath));
  if (!StartsWithSlash(sPath)) return TAV::CStringT<T>();
  const int iSecond = sPath.Find(static_cast<T>('/'), 1);
  return iSecond < 0 ? sPath : sPath.Left(iSecond);
}

}  // namespace

TAV::CStringT<char> TavConcatFilePathA(const TAV::CStringT<char>& sFolder,
                                       const TAV::CStringT<char>& sRelPath) {
  TAV::CStringT<char> sPath = sFolder;
  if (!StartsWithSlash(sRelPath)) TavAddTailDirSeparator(sPath);
  return FinishConcat(sPath, sRelPath);
}

TAV::CStringT<char16_t> TavConcatFilePath(const TAV::CStringT<char16_t>& sFolder,
                                          const TAV::CStringT<char16_t>& sRelPath) {
  TAV::CStringT<char16_t> sPath = sFolder;
  if (!StartsWithSlash(sRelPath)) QzAddTailSlash(sPath);
  return FinishConcat(sPath, sRelPath);
}

void GfParseFilePath(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFolder,
                     TAV::CStringT<char>& sName) {
  sFolder = TextBeforeLastSlash(sPath);
  sName = TextAfterLastSlash(sPath);
}

TAV::CStringT<char> QzGetFileNameOfIntFilePathA(const TAV::CStringT<char>& sPath) {
  return TextAfterLastSlash(sPath);
}

TAV::CStringT<char16_t> QzGetFileNameOfIntFilePath(const TAV::CStringT<char16_t>& sPath) {
  return TextAfterLastSlash(sPath);
}

TAV::CStringT<char> QzGetFolderPathOfIntFilePathA(const TAV::CStringT<char>& sPath) {
  return TextBeforeLastSlash(sPath);
}

TAV::CStringT<char16_t> QzGetFolderPathOfIntFilePath(const TAV::CStringT<char16_t>& sPath) {
  return TextBeforeLastSlash(sPath);
}

void TavSplitFilePathIntoFolderNameSuffix(const TAV::CStringT<char>& sPath,
                                          TAV::CStringT<char>& sFolder, TAV::CStringT<char>& sName,
                                          TAV::CStringT<char>& sSuffix) {
  TAV::CStringT<char> sLast;
  GfParseFilePath(sPath, sFolder, sLast);
  const int iDot = sLast.ReverseFind('.');
  if (iDot < 0) {
    sName = sLast;
    sSuffix.Empty();
  } else {
    sName = sLast.Left(iDot);
    sSuffix = sLast.Mid(iDot + 1);
  }
}

TAV::CStringT<char> QzGetFileExt(const TAV::CStringT<char>& sPath) {
  const int iDot = FindExtDot(sPath);
  return iDot < 0 ? TAV::CStringT<char>() : sPath.Mid(iDot);
}

TAV::CStringT<char> QzRemoveFileExt(const TAV::CStringT<char>& sPath) {
  const int iDot = FindExtDot(sPath);
  return iDot < 0 ? sPath : sPath.Left(iDot);
}

void TavSplitFilePathExt(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sBase,
                         TAV::CStringT<char>& sExt) {
  sBase = QzRemoveFileExt(sPath);
  sExt = QzGetFileExt(sPath);
}

TAV::CStringT<char> QzFileChangeSuffix(const TAV::CStringT<char>& sPath,
                                       const TAV::CStringT<char>& sSuffix) {
  return QzRemoveFileExt(sPath) + sSuffix;
}

int QzCountFoldersInPath(const TAV::CStringT<char>& sPath) {
  int nSlashes = 0;
  for (int i = 0; i < sPath.GetLength(); i++) {
    if (sPath[i] == '/') nSlashes++;
  }
  return nSlashes;
}

TAV::CStringT<char> QzGetFirstFolderOfIntPath(const TAV::CStringT<char>& sPath) {
  return FirstFolder(sPath);
}

TAV::CStringT<char16_t> QzGetFirstFolderOfIntPath(const TAV::CStringT<char16_t>& sPath) {
  return FirstFolder(sPath);
}

TAV::CStringT<char> QzDelFirstFolderOfIntPath(const TAV::CStringT<char>& sPath) {
  if (sPath.IsEmpty()) return TAV::CStringT<char>();
  TAV_SOFTASSERT(StartsWithSlash(sPath));
  if (!StartsWithSlash(sPath)) return TAV::CStringT<char>();
  const int iSecond = sPath.Find('/', 1);
  return iSecond < 0 ? TAV::CStringT<char>() : sPath.Mid(iSecond);
}
