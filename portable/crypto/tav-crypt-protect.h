// tav-crypt-protect.h: short secrets (stored passwords) protected so that
// only this computer, or only the current user, can read them back.
//
// A protected text is a scope prefix followed by the Base64 text (24
// characters) of a random 16-byte IV and the password string encryption
// (tav-password.h) of the secret under that IV and the scope's 32-byte key:
//   "encrypted_per_cmp-..."  bound to this computer
//   "encrypted_per_usr-..."  bound to the user that runs the program
// Any other text is not protected and reads back as it stands, so records
// written by hand stay readable.
//
// Keys. Each scope's key is random, made on first use and kept in an
// owner-only (0600) key file, the stand-in for the platform keychain:
//   computer: "/var/lib/zemo/computer-secret.key" (the server daemon's,
//             owned by root);
//   user:     "$XDG_CONFIG_HOME/Zemo/local-secret.key" ("$HOME/.config"
//             when XDG_CONFIG_HOME is not set), the file of the connection
//             descriptions' local secrets, so both read one key.
// A program may set other paths at start-up. A key file that is not a
// regular file of the effective user with no group or other access and
// exactly 32 bytes is refused, never used or replaced. The key never leaves
// the process and is never logged. Another computer's or user's text, or
// one whose key file is lost, fails cleanly.
//
// Thread-safety: the path settings are guarded by a lock; any number of
// calls may run at once; processes making a key at once agree on one.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

inline constexpr const char kTavProtectPerComputerPrefix[] = "encrypted_per_cmp-";
inline constexpr const char kTavProtectPerUserPrefix[] = "encrypted_per_usr-";

// Sets the key file of a scope (the empty text restores the default).
void TavSetCryptProtectKeyFile(bool bPerComputer, const TAV::CStringT<char>& sPath);
// The key file of a scope in use; empty when no path can be found.
TAV::CStringT<char> TavGetCryptProtectKeyFile(bool bPerComputer);

// Protects `sClear` into `sProtected` (replaced), bound to this computer or
// to this user: true. The empty text gives the empty text. Failure (the key
// file cannot be read, made or trusted; randomness or cipher failure):
// false, kind 6 or 7 (a refused or unreadable key file), a text naming the
// key file, `sProtected` unchanged.
bool TavCryptProtectStrA(const TAV::CStringT<char>& sClear, bool bPerComputer,
                         TAV::CStringT<char>& sProtected, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// Reverses `TavCryptProtectStrA`, choosing the key by the prefix: true with
// the clear text. A text without either prefix comes back unchanged; the
// empty text gives the empty text. Failure (a damaged text, another
// computer's or user's key, a key file that cannot be read): false, kind 6
// (7 for a refused or unreadable key file), a text without the secret,
// `sClear` emptied.
bool TavCryptUnProtectStrA(const TAV::CStringT<char>& sProtected, TAV::CStringT<char>& sClear,
                           TavTermErr& err, TAV::CStringT<char>& sErr);

// The UTF-16 forms: the text as UTF-8 through the 8-bit forms.
bool TavCryptProtectStr(const TAV::CStringT<char16_t>& sClear, bool bPerComputer,
                        TAV::CStringT<char>& sProtected, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
bool TavCryptUnProtectStr(const TAV::CStringT<char>& sProtected, TAV::CStringT<char16_t>& sClear,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

// The local form: "encrd:" and a protected text (the empty text stays
// empty). Reading recognises "encrd:" in any case and passes other texts
// through; a protected text that does not open fails with "Cannot decrypt
// Local-Saved Password" and an empty `sClear`.
bool TavLocalEncryptStrA(const TAV::CStringT<char>& sClear, bool bPerComputer,
                         TAV::CStringT<char>& sLocal, TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavLocalDecryptStrA(const TAV::CStringT<char>& sLocal, TAV::CStringT<char>& sClear,
                         TavTermErr& err, TAV::CStringT<char>& sErr);

// Each byte as two lower-case hex digits and ".": "0a.ff.".
TAV::CStringT<char> QzBlockStrA(const unsigned char* pData, int nCount);
