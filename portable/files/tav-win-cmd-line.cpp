// tav-win-cmd-line.cpp: the program path of a Windows command line.
#include "portable/files/tav-win-cmd-line.h"

#include "portable/core/tav-ctype.h"
#include "portable/files/tav-path.h"

using CWStr = TAV::CStringT<char16_t>;

// Splits off the program by its quotes or by the first slash or blank, with TavConvertFromExtPath
// applied to the path alone; the parameter text is copied as it stands.
void GfParseWinCommandLine(const CWStr& sCmdLine, TAV::CStringT<char>& sProgram, CWStr& sParams) {
  sProgram.Empty();
  sParams.Empty();
  int nStart = 0;
  while (nStart < sCmdLine.GetLength() && IsWCharSpace(sCmdLine[nStart])) nStart++;
  const CWStr sLine = sCmdLine.Mid(nStart);
  if (!sLine.IsEmpty() && sLine[0] == u'"') {
    const int nClose = sLine.Find(u'"', 1);
    if (nClose > 0) {
      sProgram = TavConvertFromExtPath(sLine.Mid(1, nClose - 1));
      sParams = sLine.Mid(nClose + 1);
      return;
    }
  } else {
    const int nCut = sLine.FindOneOf(u"/ ");
    if (nCut >= 0) {
      sProgram = TavConvertFromExtPath(sLine.Left(nCut));
      sParams = sLine.Mid(nCut);
      return;
    }
  }
  // Also reached by a line with an opening quote that is never closed, and by an empty one.
  sProgram = TavConvertFromExtPath(sLine);
}
