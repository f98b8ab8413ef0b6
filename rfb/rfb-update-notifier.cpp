// rfb-update-notifier.cpp: the update notifier's pass, the cursor painter
// and the update-request sender.
#include "rfb/rfb-update-notifier.h"

#include "rfb/rfb-client-messages.h"

using TAV_VNC::AutoLock;
using TAV_VNC::Rect;

void CursorPainter::updatePointerPos(const TAV_VNC::Point& p) {
  AutoLock l(&m_lock);
  m_pointerPosition = p;
  m_pointerPositionKnown = true;
}

void CursorPainter::setNewCursor(const TAV_VNC::Point& hotSpot, uint16_t width, uint16_t height,
                                 const std::vector<uint8_t>& pixels,
                                 const std::vector<uint8_t>& mask) {
  AutoLock l(&m_lock);
  m_log->detail(u"Cursor hot-spot is (%d, %d)", hotSpot.x, hotSpot.y);
  m_log->detail(u"Cursor size is (%d, %d)", width, height);
  m_hotSpot = hotSpot;
  const TAV_VNC::Dimension d(width, height);
  m_cursorShape.setProperties(d, m_fb->getPixelFormat());
  m_savedBackground.setProperties(d, m_fb->getPixelFormat());
  const uint64_t n = m_cursorShape.getPixels()->getBufferSize();
  if (n != 0 && pixels.size() >= n && mask.size() >= m_cursorShape.getMask().size()) {
    m_log->detail(u"Set image of cursor...");
    memcpy(m_cursorShape.getPixels()->getBuffer(), pixels.data(), n);
    m_log->detail(u"Set bitmask of cursor...");
    m_cursorShape.setMask(mask.data());
  }
}

void CursorPainter::setIgnoreShapeUpdates(bool bIgnore) {
  AutoLock l(&m_lock);
  m_log->detail(u"Set flag of ignor by cursor update is '%d'", int(bIgnore));
  m_ignoreShapeUpdates = bIgnore;
}

Rect CursorPainter::paint() {
  AutoLock l(&m_lock);
  m_paintedPosition = m_pointerPosition;
  if (m_isPainted) m_log->critical(u"Error in CursorPainter: painting double copy of cursor.");
  const TAV_VNC::Dimension d = m_cursorShape.getPixels()->getDimension();
  // A shape whose format no longer matches the frame buffer (the format
  // changed since) is not painted.
  if (m_ignoreShapeUpdates || !m_pointerPositionKnown || d.width < 1 || d.height < 1 ||
      m_cursorShape.getPixels()->getPixelFormat() != m_fb->getPixelFormat())
    return Rect();
  m_log->detail(u"Painting cursor...");
  const int32_t x = m_paintedPosition.x - m_hotSpot.x, y = m_paintedPosition.y - m_hotSpot.y;
  const Rect r(x, y, x + d.width, y + d.height);
  m_savedBackground.copyFrom(Rect(0, 0, d.width, d.height), m_fb, x, y);
  if (m_cursorShape.getMask().empty())
    m_fb->copyFrom(r, m_cursorShape.getPixels(), 0, 0);
  else
    m_fb->overlayMasked(r, m_cursorShape.getPixels(), 0, 0, m_cursorShape.getMask().data());
  m_isPainted = true;
  return r;
}

Rect CursorPainter::erase() {
  AutoLock l(&m_lock);
  if (!m_isPainted) return Rect();
  m_isPainted = false;
  const TAV_VNC::Dimension d = m_savedBackground.getDimension();
  const int32_t x = m_paintedPosition.x - m_hotSpot.x, y = m_paintedPosition.y - m_hotSpot.y;
  const Rect r(x, y, x + d.width, y + d.height);
  m_log->detail(u"Cursor rect: (%d, %d), (%d, %d)", r.left, r.top, r.right, r.bottom);
  if (d.isEmpty()) return Rect();
  m_log->detail(u"Erasing cursor...");
  m_fb->copyFrom(r, &m_savedBackground, 0, 0);
  return r;
}

FbUpdateNotifier::FbUpdateNotifier(FrameBuffer* fb, TAV_VNC::LocalMutex* fbLock,
                                   TAV_VNC::LogWriter* log)
    : m_fb(fb), m_fbLock(fbLock), m_log(log), m_cursorPainter(fb, log) {
  resume();
}

FbUpdateNotifier::~FbUpdateNotifier() {
  terminate();
  wait();
}

void FbUpdateNotifier::setAdapter(CoreEventsAdapter* adapter) {
  {
    AutoLock l(&m_lock);
    m_adapter = adapter;
  }
  m_event.notify();
}

void FbUpdateNotifier::onUpdate(const Rect& r) {
  bool bSignal;
  {
    AutoLock l(&m_lock);
    // Once woken, the thread takes every rectangle that came until it looks,
    // so it is woken once for a run of rectangles instead of once for each;
    // inside a batch the wake waits for the batch's flush.
    m_pendingRegion.addRect(r);
    bSignal = !m_signalled && !m_batch;
    if (bSignal) m_signalled = true;
  }
  if (bSignal) m_event.notify();
  m_log->detail(u"FbUpdateNotifier: added rectangle");
}

void FbUpdateNotifier::beginBatch() {
  AutoLock l(&m_lock);
  m_batch = true;
}

void FbUpdateNotifier::flushBatch() {
  bool bSignal;
  {
    AutoLock l(&m_lock);
    bSignal = !m_signalled && !m_pendingRegion.isEmpty();
    if (bSignal) m_signalled = true;
  }
  if (bSignal) m_event.notify();
}

void FbUpdateNotifier::endBatch() {
  {
    AutoLock l(&m_lock);
    m_batch = false;
  }
  flushBatch();
}

void FbUpdateNotifier::onPropertiesChange() {
  {
    AutoLock l(&m_lock);
    m_pendingRegion.clear();
    m_sizeChanged = true;
    m_signalled = true;
  }
  m_event.notify();
  m_log->detail(u"FbUpdateNotifier: new size of frame buffer");
}

void FbUpdateNotifier::updatePointerPos(const TAV_VNC::Point& p) {
  m_cursorPainter.updatePointerPos(p);
  {
    AutoLock l(&m_lock);
    m_cursorChanged = true;
    m_signalled = true;
  }
  m_event.notify();
}

void FbUpdateNotifier::setNewCursor(const TAV_VNC::Point& hotSpot, uint16_t width, uint16_t height,
                                    const std::vector<uint8_t>& pixels,
                                    const std::vector<uint8_t>& mask) {
  {
    AutoLock fl(m_fbLock);
    m_cursorPainter.setNewCursor(hotSpot, width, height, pixels, mask);
  }
  {
    AutoLock l(&m_lock);
    m_cursorChanged = true;
    m_signalled = true;
  }
  m_event.notify();
}

void FbUpdateNotifier::setIgnoreShapeUpdates(bool bIgnore) {
  m_cursorPainter.setIgnoreShapeUpdates(bIgnore);
  {
    AutoLock l(&m_lock);
    m_cursorChanged = true;
    m_signalled = true;
  }
  m_event.notify();
}

void FbUpdateNotifier::execute() {
  m_log->info(u"FbUpdateNotifier is started");
  for (;;) {
    {
      AutoLock l(&m_lock);
      if (m_adapter || isTerminating()) break;
    }
    m_event.waitForEvent();
  }
  while (!isTerminating()) {
    bool bSize, bCursor;
    RectRegion local;
    CoreEventsAdapter* adapter;
    {
      AutoLock l(&m_lock);
      bSize = m_sizeChanged;
      bCursor = m_cursorChanged;
      m_sizeChanged = m_cursorChanged = m_signalled = false;
      local.assign(m_pendingRegion);
      m_pendingRegion.clear();
      adapter = m_adapter;
    }
    if (bSize) {
      m_log->detail(u"FbUpdateNotifier (event): new size of frame buffer");
      AutoLock fl(m_fbLock);
      try {
        adapter->OnFrameBufferPropChange(m_fb);
        const TAV_VNC::Dimension d = m_fb->getDimension();
        adapter->OnFrameBufferUpdate(m_fb, Rect(0, 0, d.width, d.height));
      } catch (...) {
        m_log->critical(u"FbUpdateNotifier (event): error in set new size");
      }
    }
    if (!bCursor && local.isEmpty()) {
      if (!bSize) m_event.waitForEvent();
      continue;
    }
    AutoLock fl(m_fbLock);
    local.addRect(m_cursorPainter.paint());
    local.addRect(m_lastCursorRect);
    std::vector<Rect> rects;
    local.listRects(rects);
    m_log->detail(u"FbUpdateNotifier (event): %u updates", unsigned(rects.size()));
    try {
      for (const Rect& r : rects) adapter->OnFrameBufferUpdate(m_fb, r);
    } catch (...) {
      m_log->critical(u"FbUpdateNotifier (event): error in update");
    }
    m_lastCursorRect = m_cursorPainter.erase();
  }
  m_log->info(u"FbUpdateNotifier is terminated");
}

UpdateRequestSender::~UpdateRequestSender() {
  terminate();
  wait();
}

void UpdateRequestSender::setOutput(TAV_VNC::RfbOutputGate* output) {
  {
    AutoLock l(&m_outputLock);
    m_output = output;
  }
  resume();
  m_log->info(u"UpdateRequestServer is started");
}

void UpdateRequestSender::request() {
  AutoLock l(&m_requestLock);
  m_requestPending = true;
}

int32_t UpdateRequestSender::getPeriod() {
  AutoLock l(&m_periodLock);
  return m_period;
}

void UpdateRequestSender::execute() {
  m_log->info(u"UpdateRequestSender is started");
  while (!isTerminating()) {
    bool bPending;
    {
      AutoLock l(&m_requestLock);
      bPending = m_requestPending;
      m_requestPending = false;
    }
    TAV_VNC::RfbOutputGate* out;
    {
      AutoLock l(&m_outputLock);
      out = m_output;
    }
    if (bPending && out) {
      TAV_VNC::Dimension d;
      {
        AutoLock fl(m_fbLock);
        d = m_fb->getDimension();
      }
      m_log->detail(m_incremental ? u"Sending frame buffer incremental update request [%dx%d]..."
                                  : u"Sending frame buffer full update request [%dx%d]...",
                    d.width, d.height);
      RfbFramebufferUpdateRequestClientMessage msg(m_incremental, Rect(0, 0, d.width, d.height));
      TavTermErr err;
      TAV::CStringT<char> sErr;
      if (msg.send(out, err, sErr))
        m_log->detail(u"Frame buffer update request is sent");
      else
        m_log->critical(u"Wrong FB update request: %S", static_cast<const char*>(sErr));
    }
    const int32_t period = getPeriod();
    m_wake.waitForEvent(uint32_t(period < 1 ? 500 : period));
  }
  m_log->info(u"UpdateRequestSender is terminated");
}
