// rfb-client-messages.h: the messages the viewer sends after the
// handshake. Each `send` holds the output gate's lock for the whole
// message and its flush, so messages from several threads never
// interleave; it returns false at the first failing write. All values are
// big-endian.
#pragma once

#include <vector>

#include "rfb/rfb-streams.h"
#include "rfb/rfb-types.h"

class RfbClientToServerMessage {
 public:
  virtual ~RfbClientToServerMessage() = default;
  virtual bool send(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
};

class RfbSetPixelFormatClientMessage : public RfbClientToServerMessage {
 public:
  explicit RfbSetPixelFormatClientMessage(const PixelFormat& pf) : m_pf(pf) {}
  bool send(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  PixelFormat m_pf;
};

class RfbSetEncodingsClientMessage : public RfbClientToServerMessage {
 public:
  explicit RfbSetEncodingsClientMessage(std::vector<int32_t> v) : m_encodings(std::move(v)) {}
  bool send(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  std::vector<int32_t> m_encodings;
};

class RfbFramebufferUpdateRequestClientMessage : public RfbClientToServerMessage {
 public:
  RfbFramebufferUpdateRequestClientMessage(bool bIncremental, const TAV_VNC::Rect& r)
      : m_incremental(bIncremental), m_rect(r) {}
  bool send(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  uint8_t m_incremental;
  TAV_VNC::Rect m_rect;
};

class RfbKeyEventClientMessage : public RfbClientToServerMessage {
 public:
  RfbKeyEventClientMessage(bool bDown, uint32_t keySym) : m_keySym(keySym), m_down(bDown) {}
  bool send(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  uint32_t m_keySym;
  uint8_t m_down;
};

class RfbPointerEventClientMessage : public RfbClientToServerMessage {
 public:
  RfbPointerEventClientMessage(uint8_t mask, const TAV_VNC::Point& p)
      : m_mask(mask), m_x(uint16_t(p.x)), m_y(uint16_t(p.y)) {}
  bool send(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  uint8_t m_mask;
  uint16_t m_x, m_y;
};

class RfbCutTextEventClientMessage : public RfbClientToServerMessage {
 public:
  explicit RfbCutTextEventClientMessage(const TAV::CStringT<char16_t>& s) : m_text(s) {}
  // The standard form (type 6, latin text encoded as UTF-8 as the viewer
  // always did).
  bool send(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The UTF-8 form: 0xFC000200, the length, the bytes.
  bool sendUtf8(TAV_VNC::RfbOutputGate* out, TavTermErr& err, TAV::CStringT<char>& sErr);

 private:
  TAV::CStringT<char16_t> m_text;
};
