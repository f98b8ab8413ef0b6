// tav-registry.cpp: the registry reader of the socket start-up.
#include "portable/formats/tav-registry.h"

// TODO: bind root keys to registry JSON files (GfAddRegistryFileForKey and
// the storage behind it) and read the value from the bound file; until that
// storage is built no root is bound, and a read of an unbound root leaves
// the caller's value as it is.
void GfGetKeyValueSilent(uint32_t& nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess) {
  (void)nValue;
  (void)pszRoot;
  (void)pszKeyPath;
  (void)pszValueName;
  (void)nAccess;
}
