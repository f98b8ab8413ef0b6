// rfb-auth.h: authentication handlers of the RFB handshake, the DES
// cipher and VNC Authentication (security type 2).
//
// A handler answers the server's challenge through the gates and returns;
// the security result that follows is read by the session core. VNC
// Authentication encrypts the 16-byte challenge with DES under the first 8
// bytes of the password (zero-padded), each key byte read least
// significant bit first, as RFB fixes it. Runs on the session thread.
#pragma once

#include "rfb/rfb-caps.h"
#include "rfb/rfb-streams.h"

class AuthHandler {
 public:
  explicit AuthHandler(uint32_t type) : m_type(type) {}
  virtual ~AuthHandler() = default;
  virtual bool authenticate(TAV_VNC::RfbInputGate* in, TAV_VNC::RfbOutputGate* out,
                            TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual void registerCapability(CapabilitiesManager* m) = 0;
  virtual uint32_t getId() const { return m_type; }

 private:
  uint32_t m_type;
};

class DesCipher {
 public:
  DesCipher() = default;
  virtual ~DesCipher();
  // ECB over `n` bytes (a multiple of 8) with the RFB key rule; the key
  // schedule is cleared afterwards. False when the cipher is unavailable.
  bool encrypt(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t key[8]);
};

class VncAuthenticationHandler : public AuthHandler {
 public:
  VncAuthenticationHandler() : AuthHandler(2) {}
  bool authenticate(TAV_VNC::RfbInputGate* in, TAV_VNC::RfbOutputGate* out, TavTermErr& err,
                    TAV::CStringT<char>& sErr) override;
  void registerCapability(CapabilitiesManager* m) override;
  // The password of the connection; false when there is none.
  virtual bool getPassword(TAV::CStringT<char>& sPassword) = 0;

  // The 16-byte response to `challenge` for `password`.
  static bool makeResponse(const TAV::CStringT<char>& password, const uint8_t challenge[16],
                           uint8_t response[16]);
};
