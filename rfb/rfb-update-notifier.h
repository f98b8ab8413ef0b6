// rfb-update-notifier.h: the threads that tell the listener about drawn
// rectangles and that may send update requests, and the cursor painter.
//
// Decoders run on the protocol thread and hand each finished rectangle to
// `FbUpdateNotifier::onUpdate`; the notifier's own thread merges them into
// a region and, under the core's frame-buffer lock, paints the remote
// cursor into the frame buffer, calls the listener for each rectangle of
// the region and erases the cursor again. So the listener sees the cursor
// and the decoders never do. Lock order: the frame-buffer lock, then the
// cursor painter's; the notifier's own mutex is held only to hand over
// flags and the region, never during listener calls.
//
// While the protocol thread decodes one update message it holds the
// rectangles in a batch (`beginBatch` .. `endBatch`): they are collected
// without waking the thread, which is woken once when the message ends or
// when the protocol thread is about to wait for the server (`flushBatch`),
// so what was drawn is shown as soon as nothing more is at hand.
#pragma once

#include "rfb/rfb-core-events.h"
#include "rfb/rfb-region.h"
#include "rfb/rfb-runtime.h"
#include "rfb/rfb-streams.h"

class CursorPainter {
 public:
  CursorPainter(FrameBuffer* fb, TAV_VNC::LogWriter* log) : m_fb(fb), m_log(log) {}
  virtual ~CursorPainter() = default;

  void updatePointerPos(const TAV_VNC::Point& p);
  void setNewCursor(const TAV_VNC::Point& hotSpot, uint16_t width, uint16_t height,
                    const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& mask);
  void setIgnoreShapeUpdates(bool bIgnore);
  // REQUIRES: the frame-buffer lock is held.
  TAV_VNC::Rect paint();
  TAV_VNC::Rect erase();

 private:
  FrameBuffer* m_fb;
  TAV_VNC::LogWriter* m_log;
  TAV_VNC::LocalMutex m_lock;
  CursorImage m_cursorShape;
  TAV_VNC::Point m_hotSpot, m_pointerPosition, m_paintedPosition;
  FrameBuffer m_savedBackground;
  bool m_isPainted = false;
  bool m_pointerPositionKnown = false;
  bool m_ignoreShapeUpdates = false;
};

class FbUpdateNotifier : public TAV_VNC::Thread {
 public:
  // Starts its thread, which waits for a listener.
  FbUpdateNotifier(FrameBuffer* fb, TAV_VNC::LocalMutex* fbLock, TAV_VNC::LogWriter* log);
  ~FbUpdateNotifier() override;

  void setAdapter(CoreEventsAdapter* adapter);
  void onUpdate(const TAV_VNC::Rect& r);
  // Protocol thread only.
  void beginBatch();
  void flushBatch();
  void endBatch();
  void onPropertiesChange();
  void updatePointerPos(const TAV_VNC::Point& p);
  void setNewCursor(const TAV_VNC::Point& hotSpot, uint16_t width, uint16_t height,
                    const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& mask);
  void setIgnoreShapeUpdates(bool bIgnore);

 protected:
  void onTerminate() override { m_event.notify(); }
  void execute() override;

 private:
  FrameBuffer* m_fb;
  TAV_VNC::LocalMutex* m_fbLock;
  TAV_VNC::LogWriter* m_log;
  CursorPainter m_cursorPainter;
  CoreEventsAdapter* m_adapter = nullptr;
  TAV_VNC::LocalMutex m_lock;
  TAV_VNC::SignalEvent m_event;
  RectRegion m_pendingRegion;
  TAV_VNC::Rect m_lastCursorRect;
  bool m_sizeChanged = false;
  bool m_cursorChanged = false;
  // The thread was woken for what is pending and has not taken it yet.
  bool m_signalled = false;
  bool m_batch = false;
};

// Holds the notifier's batch for a scope (one update message).
class FbUpdateBatch {
 public:
  explicit FbUpdateBatch(FbUpdateNotifier* n) : m_notifier(n) { m_notifier->beginBatch(); }
  ~FbUpdateBatch() { m_notifier->endBatch(); }
  FbUpdateBatch(const FbUpdateBatch&) = delete;
  FbUpdateBatch& operator=(const FbUpdateBatch&) = delete;

 private:
  FbUpdateNotifier* m_notifier;
};

class UpdateRequestSender : public TAV_VNC::Thread {
 public:
  UpdateRequestSender(TAV_VNC::LocalMutex* fbLock, FrameBuffer* fb, TAV_VNC::LogWriter* log)
      : m_fbLock(fbLock), m_fb(fb), m_log(log) {}
  ~UpdateRequestSender() override;

  void setOutput(TAV_VNC::RfbOutputGate* output);
  void request();
  int32_t getPeriod();

 protected:
  void onTerminate() override { m_wake.notify(); }
  void execute() override;

 private:
  TAV_VNC::SignalEvent m_wake;  // ends the pause between requests early on termination
  TAV_VNC::LocalMutex m_requestLock;
  bool m_requestPending = false;
  TAV_VNC::LocalMutex m_periodLock;
  int32_t m_period = 0;
  bool m_incremental = true;
  TAV_VNC::LocalMutex m_outputLock;
  TAV_VNC::RfbOutputGate* m_output = nullptr;
  TAV_VNC::LocalMutex* m_fbLock;
  FrameBuffer* m_fb;
  TAV_VNC::LogWriter* m_log;
};
