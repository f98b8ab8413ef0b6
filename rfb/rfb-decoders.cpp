// rfb-decoders.cpp: the decoder table and the Raw, CopyRect, RRE and
// Hextile decoders.
#include "rfb/rfb-decoders.h"

#include <algorithm>
#include <cstring>

#include "rfb/rfb-update-notifier.h"

using TAV_VNC::Rect;
using CStr = TAV::CStringT<char>;

bool IsPseudoEncoding(int32_t c) {
  return c != kEncRaw && c != kEncCopyRect && c != kEncRre && c != kEncHextile && c != kEncTight &&
         c != kEncZrle;
}

namespace {
bool Fail(TavTermErr& err, CStr& sErr, const char* psz) {
  err = TavTErr_Failure;
  sErr = psz;
  return false;
}

// Reads one pixel of the buffer's format as a host-order value.
bool ReadPixel(TAV_VNC::RfbInputGate* in, uint32_t nBytes, uint32_t& v, TavTermErr& err, CStr& sErr) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (!in->readFully(b, nBytes, err, sErr)) return false;
  uint32_t out = 0;
  if (nBytes == 1) out = b[0];
  else if (nBytes == 2) { uint16_t s; memcpy(&s, b, 2); out = s; }
  else memcpy(&out, b, 4);
  v = out;
  return true;
}

// `r` cut to `bound`.
Rect Intersect(const Rect& r, const Rect& bound) {
  Rect c(std::max(r.left, bound.left), std::max(r.top, bound.top), std::min(r.right, bound.right),
         std::min(r.bottom, bound.bottom));
  if (c.isEmpty()) return Rect();
  return c;
}
}  // namespace

bool DecoderOfRectangle::process(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, FrameBuffer* decodingFb,
                                 const Rect& r, TAV_VNC::LocalMutex* fbLock,
                                 FbUpdateNotifier* notifier, TavTermErr& err, CStr& sErr) {
  if (!readRectangle(in, decodingFb, r, err, sErr)) return false;
  copyRectangle(fb, decodingFb, r, fbLock);
  notifyUpdate(r, notifier);
  return true;
}

void DecoderOfRectangle::copyRectangle(FrameBuffer* fb, FrameBuffer* decodingFb, const Rect& r,
                                       TAV_VNC::LocalMutex* fbLock) {
  TAV_VNC::AutoLock l(fbLock);
  fb->copyFrom(r, decodingFb, r.left, r.top);
}

void DecoderOfRectangle::notifyUpdate(const Rect& r, FbUpdateNotifier* notifier) {
  if (notifier) notifier->onUpdate(r);
}

bool RawDecoder::process(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, FrameBuffer* decodingFb,
                         const Rect& r, TAV_VNC::LocalMutex* fbLock, FbUpdateNotifier* notifier,
                         TavTermErr& err, CStr& sErr) {
  const int64_t w = r.getWidth();
  // An empty Raw rectangle ends the session; it says why, so the session
  // never ends with an empty error.
  if (w <= 0 || r.getHeight() <= 0) return Fail(err, sErr, "Error in protocol: empty raw rectangle");
  const int64_t strip = (w + 65535) / w;
  int64_t top = r.top;
  while (top + strip + strip / 2 < r.bottom) {
    Rect s(r.left, int32_t(top), r.right, int32_t(top + strip));
    if (!DecoderOfRectangle::process(in, fb, decodingFb, s, fbLock, notifier, err, sErr)) return false;
    top += strip;
  }
  return DecoderOfRectangle::process(in, fb, decodingFb, Rect(r.left, int32_t(top), r.right, r.bottom),
                                     fbLock, notifier, err, sErr);
}

bool RawDecoder::readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const Rect& r,
                               TavTermErr& err, CStr& sErr) {
  if (!fb->containsRect(r) || !fb->getBuffer())
    return Fail(err, sErr, "Error in protocol: incorrect size of rectangle");
  const uint64_t n = uint64_t(r.getWidth()) * fb->getBytesPerPixel();
  for (int32_t y = r.top; y < r.bottom; ++y)
    if (!in->readFully(fb->getBufferPtr(r.left, y), n, err, sErr)) return false;
  return true;
}

bool CopyRectDecoder::readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer*, const Rect&,
                                    TavTermErr& err, CStr& sErr) {
  uint16_t x, y;
  if (!in->readUInt16(x, err, sErr) || !in->readUInt16(y, err, sErr)) return false;
  m_srcX = x;
  m_srcY = y;
  return true;
}

void CopyRectDecoder::copyRectangle(FrameBuffer* fb, FrameBuffer*, const Rect& r,
                                    TAV_VNC::LocalMutex* fbLock) {
  TAV_VNC::AutoLock l(fbLock);
  fb->moveRect(r, m_srcX, m_srcY);
}

bool RreDecoder::readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const Rect& r,
                               TavTermErr& err, CStr& sErr) {
  if (!fb->containsRect(r)) return Fail(err, sErr, "Error in protocol: incorrect size of rectangle");
  const uint32_t bpp = fb->getBytesPerPixel();
  uint32_t count, bg;
  if (!in->readUInt32(count, err, sErr) || !ReadPixel(in, bpp, bg, err, sErr)) return false;
  fb->fillRect(r, bg);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t px;
    uint16_t x, y, w, h;
    if (!ReadPixel(in, bpp, px, err, sErr) || !in->readUInt16(x, err, sErr) ||
        !in->readUInt16(y, err, sErr) || !in->readUInt16(w, err, sErr) ||
        !in->readUInt16(h, err, sErr))
      return false;
    // A subrectangle stays inside its rectangle: what lies outside belongs
    // to other rectangles and is never copied from here.
    const Rect s(r.left + x, r.top + y, r.left + x + w, r.top + y + h);
    fb->fillRect(Intersect(s, r), px);
  }
  return true;
}

bool HexTileDecoder::readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const Rect& r,
                                   TavTermErr& err, CStr& sErr) {
  const uint32_t bpp = fb->getBytesPerPixel();
  bool bBgKnown = false;
  uint32_t bg = 0, fg = 0;
  for (int32_t ty = r.top; ty < r.bottom; ty += 16) {
    for (int32_t tx = r.left; tx < r.right; tx += 16) {
      const Rect t(tx, ty, std::min(tx + 16, r.right), std::min(ty + 16, r.bottom));
      if (!fb->containsRect(t) || !fb->getBuffer())
        return Fail(err, sErr, "Error in protocol: incorrect size of tile in hextile-decoder");
      uint8_t sub;
      if (!in->readUInt8(sub, err, sErr)) return false;
      if (sub & 1) {
        const uint64_t n = uint64_t(t.getWidth()) * bpp;
        for (int32_t y = t.top; y < t.bottom; ++y)
          if (!in->readFully(fb->getBufferPtr(t.left, y), n, err, sErr)) return false;
        continue;
      }
      bool bFilled = false;
      if (sub & 2)
        if (!ReadPixel(in, bpp, bg, err, sErr)) return false;
      if ((sub & 2) || bBgKnown) {
        fb->fillRect(t, bg);
        bFilled = true;
      }
      if (sub & 4)
        if (!ReadPixel(in, bpp, fg, err, sErr)) return false;
      if (sub & 8) {
        bBgKnown = bFilled;
        uint8_t n;
        if (!in->readUInt8(n, err, sErr)) return false;
        for (int i = 0; i < n; ++i) {
          if ((sub & 16) && !(sub & 4))
            if (!ReadPixel(in, bpp, fg, err, sErr)) return false;
          uint8_t xy, wh;
          if (!in->readUInt8(xy, err, sErr) || !in->readUInt8(wh, err, sErr)) return false;
          const int32_t x = t.left + (xy >> 4), y = t.top + (xy & 15);
          fb->fillRect(Intersect(Rect(x, y, x + (wh >> 4) + 1, y + (wh & 15) + 1), t), fg);
        }
      } else {
        bBgKnown = true;
        if (!bFilled)
          return Fail(err, sErr, "Server error in HexTile encoding: background color not accepted");
      }
    }
  }
  return true;
}

CompressionLevel::CompressionLevel(TAV_VNC::LogWriter* log, int n)
    : PseudoDecoder(log, kEncCompressionLevel0 + n) {
  if (n >= 10 || n < 0) throw TAV_VNC::Exception(u"Compression level \"%d\" is not valid", n);
}

JpegQualityLevel::JpegQualityLevel(TAV_VNC::LogWriter* log, int n)
    : PseudoDecoder(log, kEncJpegQuality0 + n) {
  if (n >= 10 || n < 0) throw TAV_VNC::Exception(u"Quality of jpeg \"%d\" is not valid", n);
}

DecoderTable::~DecoderTable() {
  for (auto& [code, e] : m_entries) m_log->detail(u"Decoder '%d' destroyed", code);
}

bool DecoderTable::add(Decoder* d, int32_t priority) {
  std::unique_ptr<Decoder> owned(d);
  const int32_t code = d->getCode();
  m_log->detail(u"Decoder %d added", code);
  if (m_entries.count(code)) return false;
  m_entries[code] = Entry{priority, std::move(owned)};
  return true;
}

bool DecoderTable::remove(int32_t code) {
  auto it = m_entries.find(code);
  if (it == m_entries.end()) return false;
  m_log->detail(u"Decoder '%d' destroyed (removed from list)", code);
  m_entries.erase(it);
  return true;
}

Decoder* DecoderTable::get(int32_t code) const {
  auto it = m_entries.find(code);
  return it == m_entries.end() ? nullptr : it->second.decoder.get();
}

void DecoderTable::setPreferredEncoding(int32_t code) {
  m_log->info(u"Decoder store: preferred encoding is \"%d\".", code);
  m_preferredEncoding = code;
}

void DecoderTable::allowCopyRect(bool bAllow) {
  m_log->info(bAllow ? u"Decoder store: enable Copy Rect" : u"Decoder store: disable Copy Rect");
  m_copyRectAllowed = bAllow;
}

std::vector<int32_t> DecoderTable::getEncodings() const {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const auto& [code, e] : m_entries) {
    if (code == m_preferredEncoding) continue;
    if (code == kEncCopyRect && !m_copyRectAllowed) continue;
    pairs.emplace_back(e.priority, code);
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a > b; });
  std::vector<int32_t> out;
  if (m_entries.count(m_preferredEncoding)) out.push_back(m_preferredEncoding);
  for (const auto& p : pairs) out.push_back(p.second);
  if (out.empty()) out.push_back(kEncRaw);
  return out;
}
