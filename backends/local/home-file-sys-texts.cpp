// home-file-sys-texts.cpp: the caller's paths in the error texts of
// `HomeFileSys`.
//
// A target file system words its failures for its own callers: the local
// disk names an item by its full local path ("cannot open file
// /srv/alice/a.txt: ..."), which is right for a person at this computer
// and wrong for a client of the server, who must not learn where its
// folders lie. The home file system is the one place that knows both
// names, so it rewrites what its targets report: the local path of the
// current target's root becomes the caller's name for it (`ShownRoot`,
// worked out by each mapping), and the rest of the path, which is the
// same in both namespaces, stays. Texts are rewritten on the way out only;
// the target keeps its own texts for its own callers.
#include "backends/local/home-file-sys.h"

#include <cstring>

using CStr = TAV::CStringT<char>;

namespace {

// Whether a path that reached `ch` ends there (0: the end of the text):
// "/" continues into the folder, the characters that texts put after a
// path end it; any other character belongs to a longer name.
bool EndsOrEntersFolder(char ch) {
  return ch == 0 || ch == '/' || strchr(" :;,'\")]\t\r\n", ch) != nullptr;
}

}  // namespace

void QzHomeShowPathsBelow(CStr& sText, const CStr& sLocalRoot, const CStr& sShownRoot) {
  if (sLocalRoot.IsEmpty() || sLocalRoot == "/") return;
  const int nRoot = sLocalRoot.GetLength();
  CStr sOut;
  int iFrom = 0;
  for (int i = sText.Find(sLocalRoot); i >= 0; i = sText.Find(sLocalRoot, i + 1)) {
    const int iEnd = i + nRoot;
    const char ch = iEnd < sText.GetLength() ? sText[iEnd] : 0;
    if (i < iFrom || !EndsOrEntersFolder(ch)) continue;
    sOut += sText.Mid(iFrom, i - iFrom);
    sOut += sShownRoot.IsEmpty() && ch != '/' ? CStr("/") : sShownRoot;
    iFrom = iEnd;
  }
  if (iFrom == 0) return;
  sOut += sText.Mid(iFrom);
  sText = sOut;
}

bool HomeFileSys::ShowCallerPaths(bool bOk, CStr& sErr) {
  // A success may leave a warning in the text too ("CloseFile").
  if (!sErr.IsEmpty() && CurTargetFs != nullptr) {
    QzHomeShowPathsBelow(sErr, CurTargetFs->GetServerPath(CStr()), ShownRoot);
  }
  return bOk;
}

void HomeFileSys::ShowCallerPaths(TAV::CTavList<CFileInfo>& entries) {
  if (CurTargetFs == nullptr) return;
  const CStr sLocalRoot = CurTargetFs->GetServerPath(CStr());
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    CFileInfo& info = entries.GetNext(pos);
    if (!info.sErr.IsEmpty()) QzHomeShowPathsBelow(info.sErr, sLocalRoot, ShownRoot);
  }
}
