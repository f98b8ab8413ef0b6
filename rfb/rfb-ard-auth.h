// rfb-ard-auth.h: Apple Remote Desktop authentication (RFB security type
// 30).
//
// The server sends Diffie-Hellman parameters (generator, prime) and its
// public key; the viewer draws its own key pair, hashes the shared secret
// with MD5 into an AES-128 key and sends the user name and password (each
// in 64 bytes: the text, a 0 byte, random filler) encrypted in ECB mode,
// followed by its public key. The server's security result is read by the
// session core. Runs on the session thread.
#pragma once

#include "rfb/rfb-auth.h"

// The credentials of the connection (8-bit texts; UTF-8 names stay UTF-8).
class TavVncAuthCore {
 public:
  virtual bool getCredentials(TAV::CStringT<char>& sUser, TAV::CStringT<char>& sPassword) = 0;

 protected:
  ~TavVncAuthCore() = default;
};

class TavVncAppleRemoteDesktopAuthHandler : public AuthHandler {
 public:
  explicit TavVncAppleRemoteDesktopAuthHandler(TavVncAuthCore* core) : AuthHandler(30), m_core(core) {}
  // False with kind 2 and "ARD: <reason>" (nothing written), or the gates'
  // failure.
  bool authenticate(TAV_VNC::RfbInputGate* in, TAV_VNC::RfbOutputGate* out, TavTermErr& err,
                    TAV::CStringT<char>& sErr) override;
  void registerCapability(CapabilitiesManager* m) override;

 private:
  TavVncAuthCore* m_core;
};
