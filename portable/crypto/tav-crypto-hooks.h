// tav-crypto-hooks.h: installs this layer's services into the lower layers.
//
// Done automatically when the crypto library's hooks unit is linked;
// programs call it at start-up to be sure. Idempotent.
#pragma once

// Gives the JSON reader its Base64 decoder and the writer its encoder, and
// the core its random bytes, MD5 and Base64 (tav-core-crypto.h).
void TavCryptoInstallHooks();
