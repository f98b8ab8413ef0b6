// tav-path-expand.cpp: the computer's name as paths and identifiers use it.
#include <unistd.h>

#include <climits>

#include "portable/files/tav-path.h"

TAV::CStringT<char> QzGetComputerName() {
  char szName[HOST_NAME_MAX + 1] = {};
  if (gethostname(szName, sizeof(szName) - 1) != 0) return TAV::CStringT<char>();
  return TAV::CStringT<char>(szName);
}
