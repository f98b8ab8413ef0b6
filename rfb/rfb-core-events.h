// rfb-core-events.h: `CoreEventsAdapter`, the listener through which the
// RFB core tells the application what happens in a session, and
// `ServerMessageListener`, a handler of a vendor server message.
//
// `OnBell`, `OnCutText`, `OnConnected` and `OnSessionReady` come on the
// protocol thread; `OnFrameBufferUpdate` and `OnFrameBufferPropChange` on
// the update notifier's thread with the core's frame-buffer lock held.
// The core never calls `OnDisconnect` or `OnError`: the application's
// protocol thread does when the protocol driver returns.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "rfb/rfb-frame-buffer.h"

namespace TAV_VNC {
class RfbInputGate;
class RfbOutputGate;
}  // namespace TAV_VNC

class CoreEventsAdapter {
 public:
  virtual ~CoreEventsAdapter() = default;
  virtual void OnBell() {}
  virtual void OnCutText(const TAV::CStringT<char>& /*utf8*/) {}
  virtual void OnConnected(TAV_VNC::RfbOutputGate* /*output*/) {}
  virtual void OnSessionReady() {}
  virtual void OnDisconnect() {}
  virtual void OnError(TavTermErr /*err*/, const TAV::CStringT<char>& /*text*/) {}
  virtual void OnFrameBufferUpdate(const FrameBuffer* /*fb*/, const TAV_VNC::Rect& /*r*/) {}
  virtual void OnFrameBufferPropChange(const FrameBuffer* /*fb*/) {}
};

class ServerMessageListener {
 public:
  virtual ~ServerMessageListener() = default;
  // Reads the whole body of the message `code`; false ends the session.
  virtual bool OnServerMessage(uint32_t code, TAV_VNC::RfbInputGate* input, TavTermErr& err,
                               TAV::CStringT<char>& sErr) = 0;
};
