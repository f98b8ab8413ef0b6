// rfb-caps.h: capability records, their containers and the registration
// interface of the RFB core.
//
// A capability is a 32-bit code with a 4-byte vendor and an 8-byte
// signature. The application registers what it supports before the
// session; the server's lists (Tight security and initialisation) confirm
// them. A listed code with another vendor or signature stays unconfirmed,
// so an unregistered feature is never used. Containers lock themselves.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rfb/rfb-runtime.h"

class AuthHandler;
class Decoder;
class ServerMessageListener;

struct RfbCapabilityInfo {
  uint32_t code = 0;
  char vendorSignature[4] = {};
  char nameSignature[8] = {};
};

RfbCapabilityInfo MakeCapability(uint32_t code, const char* vendor, const char* name);

class CapsContainer {
 public:
  CapsContainer() = default;
  virtual ~CapsContainer() = default;

  void add(uint32_t code, const char* vendor, const char* name, const TAV_VNC::StringStorage& desc);
  // Confirms a record the server listed: true when the code was added with
  // the same vendor and signature.
  bool enable(const RfbCapabilityInfo& info);
  bool isEnabled(uint32_t code);
  size_t getEnabledCount();
  uint32_t getEnabledCode(size_t index);
  void getEnabledCodes(std::vector<uint32_t>& out);

 private:
  TAV_VNC::LocalMutex m_lock;
  std::map<uint32_t, RfbCapabilityInfo> m_infoByCode;
  std::map<uint32_t, TAV_VNC::StringStorage> m_descriptionByCode;
  std::map<uint32_t, bool> m_enabledByCode;
  std::vector<uint32_t> m_enabledCodes;
};

class CapabilitiesManager {
 public:
  virtual ~CapabilitiesManager() = default;
  virtual void addAuthHandler(AuthHandler* h, uint32_t code, const char* vendor, const char* name,
                              const TAV_VNC::StringStorage& desc) = 0;
  virtual void addServerMsgHandler(ServerMessageListener* l, uint32_t code, const char* vendor,
                                   const char* name, const TAV_VNC::StringStorage& desc) = 0;
  virtual void addClientMsgCapability(uint32_t code, const char* vendor, const char* name,
                                      const TAV_VNC::StringStorage& desc) = 0;
  // Takes ownership of `d`.
  virtual void addEncoding(Decoder* d, int32_t priority, uint32_t code, const char* vendor,
                           const char* name, const TAV_VNC::StringStorage& desc) = 0;
  virtual void getEnabledClientMsgCapabilities(std::vector<uint32_t>& out) = 0;
  virtual void getEnabledServerMsgCapabilities(std::vector<uint32_t>& out) = 0;
  virtual void getEnabledEncodingCapabilities(std::vector<uint32_t>& out) = 0;
};
