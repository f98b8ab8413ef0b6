// tav-registry.h: reading settings from the emulated registry.
//
// The system keeps a few machine-wide and per-user switches in a registry
// of the Windows kind (root keys "HKEY_...", backslash-separated key paths,
// named values), emulated on JSON files that programs bind to the root keys
// at start-up. This first form offers the one reader the socket start-up
// uses. No root key can be bound to a file yet, so every read finds no key
// and leaves the caller's default in place, which is the documented result
// of reading a root that no file is bound to.
//
// Thread-safety: may be called from any thread.
#pragma once

#include <cstdint>

// Access mask of a read-only open (KEY_READ); the emulation accepts masks
// and ignores them.
inline constexpr uint32_t kTavRegKeyRead = 0x20019;

// Reads the unsigned 32-bit value `pszValueName` of key `pszKeyPath` under
// root `pszRoot` (e.g. "HKEY_LOCAL_MACHINE") into `nValue`, opening the key
// with `nAccess` plus read access. A missing root file, key or value, or a
// value of another kind, leaves `nValue` unchanged; no error is reported.
void GfGetKeyValueSilent(uint32_t& nValue, const char16_t* pszRoot, const char16_t* pszKeyPath,
                         const char16_t* pszValueName, uint32_t nAccess);
