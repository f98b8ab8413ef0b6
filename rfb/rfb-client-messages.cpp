// rfb-client-messages.cpp: wire layouts of the client messages.
#include "rfb/rfb-client-messages.h"

#include <string>

#include "portable/core/tav-codepage.h"

using TAV_VNC::AutoLock;
using TAV_VNC::RfbOutputGate;
using CStr = TAV::CStringT<char>;

bool RfbSetPixelFormatClientMessage::send(RfbOutputGate* o, TavTermErr& e, CStr& s) {
  AutoLock l(o);
  return o->writeUInt8(0, e, s) && o->writeUInt16(0, e, s) && o->writeUInt8(0, e, s) &&
         o->writeUInt8(uint8_t(m_pf.bitsPerPixel), e, s) && o->writeUInt8(uint8_t(m_pf.depth), e, s) &&
         o->writeUInt8(m_pf.bigEndian ? 1 : 0, e, s) && o->writeUInt8(1, e, s) &&
         o->writeUInt16(m_pf.redMax, e, s) && o->writeUInt16(m_pf.greenMax, e, s) &&
         o->writeUInt16(m_pf.blueMax, e, s) && o->writeUInt8(uint8_t(m_pf.redShift), e, s) &&
         o->writeUInt8(uint8_t(m_pf.greenShift), e, s) && o->writeUInt8(uint8_t(m_pf.blueShift), e, s) &&
         o->writeUInt16(0, e, s) && o->writeUInt8(0, e, s) && o->flush(e, s);
}

bool RfbSetEncodingsClientMessage::send(RfbOutputGate* o, TavTermErr& e, CStr& s) {
  AutoLock l(o);
  if (!o->writeUInt8(2, e, s) || !o->writeUInt8(0, e, s) ||
      !o->writeUInt16(uint16_t(m_encodings.size()), e, s))
    return false;
  for (int32_t v : m_encodings)
    if (!o->writeInt32(v, e, s)) return false;
  return o->flush(e, s);
}

bool RfbFramebufferUpdateRequestClientMessage::send(RfbOutputGate* o, TavTermErr& e, CStr& s) {
  AutoLock l(o);
  return o->writeUInt8(3, e, s) && o->writeUInt8(m_incremental, e, s) &&
         o->writeUInt16(uint16_t(m_rect.left), e, s) && o->writeUInt16(uint16_t(m_rect.top), e, s) &&
         o->writeUInt16(uint16_t(m_rect.getWidth()), e, s) &&
         o->writeUInt16(uint16_t(m_rect.getHeight()), e, s) && o->flush(e, s);
}

bool RfbKeyEventClientMessage::send(RfbOutputGate* o, TavTermErr& e, CStr& s) {
  AutoLock l(o);
  return o->writeUInt8(4, e, s) && o->writeUInt8(m_down, e, s) && o->writeUInt16(0, e, s) &&
         o->writeUInt32(m_keySym, e, s) && o->flush(e, s);
}

bool RfbPointerEventClientMessage::send(RfbOutputGate* o, TavTermErr& e, CStr& s) {
  AutoLock l(o);
  return o->writeUInt8(5, e, s) && o->writeUInt8(m_mask, e, s) && o->writeUInt16(m_x, e, s) &&
         o->writeUInt16(m_y, e, s) && o->flush(e, s);
}

bool RfbCutTextEventClientMessage::send(RfbOutputGate* o, TavTermErr& e, CStr& s) {
  // The standard message carries ISO 8859-1 (what servers without the
  // UTF-8 message read); other characters go as '?'.
  std::string latin1;
  for (int i = 0; i < m_text.GetLength(); ++i) {
    const char16_t c = m_text[i];
    latin1 += c <= 0xFF ? char(c) : '?';
  }
  AutoLock l(o);
  return o->writeUInt8(6, e, s) && o->writeUInt16(0, e, s) && o->writeUInt8(0, e, s) &&
         o->writeUInt32(uint32_t(latin1.size()), e, s) &&
         o->writeFully(latin1.data(), uint64_t(latin1.size()), e, s) && o->flush(e, s);
}

bool RfbCutTextEventClientMessage::sendUtf8(RfbOutputGate* o, TavTermErr& e, CStr& s) {
  const CStr utf8 = GfUnicodeToCodePage(m_text, 0);
  AutoLock l(o);
  return o->writeUInt32(0xFC000200, e, s) && o->writeUInt32(uint32_t(utf8.GetLength()), e, s) &&
         o->writeFully(static_cast<const char*>(utf8), uint64_t(utf8.GetLength()), e, s) &&
         o->flush(e, s);
}
