// rfb-units-test.cpp: the RFB core's units on their own: typed streams and
// buffers, frame-buffer clipping and copies, regions, the runtime classes,
// the decoder table's list, client message bytes, the inflater, the Tight
// compact length, ZRLE's CPIXEL sizes and DES against OpenSSL's own tool.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rfb/rfb-auth.h"
#include "rfb/rfb-client-messages.h"
#include "rfb/rfb-decoders.h"
#include "rfb/rfb-region.h"
#include "rfb/rfb-update-notifier.h"
#include "testsupport/temp-dir.h"

using namespace TAV_VNC;
using Bytes = std::vector<uint8_t>;

namespace {

// A source that hands out one byte per read (and, first, reads of nothing).
class CTrickle : public InputStream {
 public:
  explicit CTrickle(Bytes b) : m_b(std::move(b)) {}
  bool read(void* p, uint64_t n, uint64_t& done, TavTermErr& err, CStr& sErr) override {
    done = 0;
    // The first, third and every further odd call succeeds with nothing delivered; the calls
    // between give one byte. A caller that takes success for a full read, or zero bytes for the
    // end, fails on this source.
    if (m_empty++ % 2 == 0) return true;
    // The end is reported on an even call only, after one more empty success.
    if (m_at >= m_b.size()) {
      err = TavTErr_Failure;
      sErr = "end";
      return false;
    }
    if (n) {
      *static_cast<uint8_t*>(p) = m_b[m_at++];
      done = 1;
    }
    return true;
  }
  uint64_t available() override { return m_b.size() - m_at; }

 private:
  Bytes m_b;
  size_t m_at = 0;
  int m_empty = 0;
};

// A sink that keeps every write apart.
class CCapture : public OutputStream {
 public:
  bool write(const void* p, uint64_t n, uint64_t& done, TavTermErr&, CStr&) override {
    // One entry per call, so a test can see where a buffering layer splits its output; All() joins
    // the entries when only the bytes matter.
    writes.emplace_back(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    done = n;
    return true;
  }
  bool flush(TavTermErr&, CStr&) override { return true; }
  Bytes All() const {
    Bytes b;
    for (const Bytes& w : writes) b.insert(b.end(), w.begin(), w.end());
    return b;
  }
  std::vector<Bytes> writes;
};

TEST(RfbStreams, ValuesArriveWholeFromPartialReads) {
  CTrickle t({1, 2, 3, 4, 0xFF, 0xFE, 0x80});
  TypedInputStream in(&t);
  TavTermErr err;
  CStr sErr;
  uint32_t v32 = 0;
  int16_t v16 = 0;
  int8_t v8 = 0;
  // The seven bytes split into 4, 2 and 1: 01 02 03 04, then FF FE, which is -2 as a signed 16-bit
  // value, then 80, which is -128.
  ASSERT_TRUE(in.readUInt32(v32, err, sErr));
  EXPECT_EQ(v32, 0x01020304u);
  ASSERT_TRUE(in.readInt16(v16, err, sErr));
  EXPECT_EQ(v16, -2);
  ASSERT_TRUE(in.readInt8(v8, err, sErr));
  EXPECT_EQ(v8, -128);
  uint8_t u8 = 7;
  // The source is empty now. The 7 put in beforehand shows whether the failed read wrote to its
  // target.
  EXPECT_FALSE(in.readUInt8(u8, err, sErr));
  EXPECT_EQ(u8, 7) << "a failed read leaves its target alone";
}

TEST(RfbStreams, MemoryStreamEndFailsEvenForZeroLength) {
  const uint8_t data[2] = {5, 6};
  MemoryInputStream m(data, 2);
  uint8_t buf[4];
  uint64_t done;
  TavTermErr err;
  CStr sErr;
  // Asking for 4 of 2 bytes is a short read and succeeds; only the next call, with nothing left,
  // is the end.
  ASSERT_TRUE(m.read(buf, 4, done, err, sErr));
  EXPECT_EQ(done, 2u);
  EXPECT_FALSE(m.read(buf, 0, done, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "End of stream reached");
}

TEST(RfbStreams, ReadAheadDeliversBufferedThenOneRefill) {
  Bytes data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  MemoryInputStream m(data.data(), data.size());
  ReadAheadInputStream ahead(&m);
  TypedInputStream in(&ahead);
  Bytes got(data.size());
  TavTermErr err;
  CStr sErr;
  uint64_t done;
  // The memory source holds 300,000 bytes: one refill takes all of them.
  ASSERT_TRUE(ahead.read(got.data(), 10, done, err, sErr));
  EXPECT_EQ(done, 10u);
  // available() counts what is still buffered: 300,000 less the 10 bytes handed out.
  EXPECT_EQ(ahead.available(), data.size() - 10);
  ASSERT_TRUE(in.readFully(got.data() + 10, data.size() - 10, err, sErr));
  EXPECT_EQ(got, data);
}

// Reads of at least the buffer's size go straight to the caller's memory;
// small reads around them still see every byte once and in order.
TEST(RfbStreams, ReadAheadLargeAndSmallReadsKeepTheOrder) {
  Bytes data(700000);
  // i * 13 alone would repeat every 256 bytes; the i / 251 term shifts the pattern along, so
  // misplaced blocks are more likely to show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + i / 251);
  MemoryInputStream m(data.data(), data.size());
  ReadAheadInputStream ahead(&m);
  TypedInputStream in(&ahead);
  Bytes got(data.size());
  TavTermErr err;
  CStr sErr;
  size_t at = 0;
  // Tiny reads alternate with large ones, and 99,999 and 100,000 stand next to each other. The
  // sizes add up to 470,007, which leaves 229,993 bytes for the read after the loop.
  for (const size_t n : {size_t(150000), size_t(1), size_t(3), size_t(120000), size_t(99999),
                         size_t(100000), size_t(4)}) {
    ASSERT_TRUE(in.readFully(got.data() + at, n, err, sErr)) << sErr.GetRawString();
    at += n;
  }
  ASSERT_TRUE(in.readFully(got.data() + at, data.size() - at, err, sErr));
  EXPECT_EQ(got, data);
  uint8_t b;
  EXPECT_FALSE(in.readUInt8(b, err, sErr)) << "the end of the source is still the end";
}

TEST(RfbStreams, WriteBufferFlushesAtItsSize) {
  CCapture sink;
  {
    // The sink lives outside this block because the stream still writes to it when it is destroyed
    // at the block's end.
    WriteBufferOutputStream w(&sink);
    TypedOutputStream out(&w);
    TavTermErr err;
    CStr sErr;
    Bytes big(99999, 1);
    ASSERT_TRUE(out.writeFully(big.data(), big.size(), err, sErr));
    EXPECT_TRUE(sink.writes.empty()) << "99,999 bytes stay buffered";
    ASSERT_TRUE(out.writeUInt8(2, err, sErr));
    // The byte that would bring the total to 100,000 first pushes out the 99,999 waiting ones and
    // then goes out in a write of its own, which keeps the order.
    ASSERT_EQ(sink.writes.size(), 2u) << "the sum 100,000 is not buffered";
    EXPECT_EQ(sink.writes[0].size(), 99999u);
    EXPECT_EQ(sink.writes[1], Bytes{2});
    // The buffer is empty again, so this byte waits in it until destruction.
    ASSERT_TRUE(out.writeUInt8(3, err, sErr));
    EXPECT_EQ(sink.writes.size(), 2u);
  }
  EXPECT_EQ(sink.writes.back(), Bytes{3}) << "destruction flushes";
}

// The bytes one client message puts on the wire.
template <typename M>
Bytes Wire(M&& msg) {
  CCapture sink;
  RfbOutputGate gate(&sink);
  TavTermErr err;
  CStr sErr;
  // EXPECT and not ASSERT: gtest's fatal assertions return without a value and so cannot be used
  // in a function that returns one.
  EXPECT_TRUE(msg.send(&gate, err, sErr));
  return sink.All();
}

TEST(RfbClientMessages, WireLayouts) {
  // Type, down flag, two padding bytes and the 32-bit key symbol.
  EXPECT_EQ(Wire(RfbKeyEventClientMessage(true, 0x41)), (Bytes{4, 1, 0, 0, 0, 0, 0, 0x41}));
  EXPECT_EQ(Wire(RfbPointerEventClientMessage(1, Point{10, 20})), (Bytes{5, 1, 0, 10, 0, 20}));
  // Type, incremental flag, then x, y, width and height in 16 bits each: 1024 is 04 00 and 768 is
  // 03 00.
  EXPECT_EQ(Wire(RfbFramebufferUpdateRequestClientMessage(true, Rect(0, 0, 1024, 768))),
            (Bytes{3, 1, 0, 0, 0, 0, 4, 0, 3, 0}));
  // The standard form is ISO 8859-1; a character beyond it goes as '?'.
  EXPECT_EQ(Wire(RfbCutTextEventClientMessage(TAV::CStringT<char16_t>(u"\u00E9\u20AC"))),
            (Bytes{6, 0, 0, 0, 0, 0, 0, 2, 0xE9, '?'}));
  // One padding byte, a 16-bit count, then signed 32-bit codes: -239 is FF FF FF 11 in two's
  // complement.
  EXPECT_EQ(Wire(RfbSetEncodingsClientMessage({7, -239})),
            (Bytes{2, 0, 0, 2, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0x11}));
  const Bytes pf = Wire(RfbSetPixelFormatClientMessage(PixelFormat::makeHighColor()));
  // After the type and three padding bytes: 16 bits per pixel, depth 16, little-endian, true
  // colour, maxima 31, 63 and 31, shifts 11, 5 and 0, and three more padding bytes.
  EXPECT_EQ(pf, (Bytes{0, 0, 0, 0, 16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0}));
}

TEST(RfbDecoderTable, EncodingListOrder) {
  LogWriter log;
  DecoderTable t(&log);
  t.add(new RawDecoder(&log), 0);
  t.add(new CopyRectDecoder(&log), 10);
  t.add(new RreDecoder(&log), 1);
  t.add(new HexTileDecoder(&log), 4);
  t.add(new TightDecoder(&log), 9);
  t.add(new ZrleDecoder(&log), 9);
  t.add(new DesktopSizeDecoder(&log), -1);
  t.add(new LastRectDecoder(&log), -1);
  t.add(new PointerPosDecoder(&log), -1);
  t.add(new RichCursorDecoder(&log), -1);
  // A level becomes part of the code: compression level 6 is -256 + 6 = -250, and JPEG quality 6
  // is -32 + 6 = -26.
  t.add(new CompressionLevel(&log, 6), -1);
  t.add(new JpegQualityLevel(&log, 6), -1);
  // Not plainly sorted by the number given to add(): 7 leads although 1 was added with 10. After
  // it come 1 (10), 16 (9), 5 (4), 2 (1) and 0 (0). The six added with -1 close the list from the
  // highest code to the lowest, whatever order they were added in.
  EXPECT_EQ(t.getEncodings(),
            (std::vector<int32_t>{7, 1, 16, 5, 2, 0, -26, -223, -224, -232, -239, -250}));
  EXPECT_FALSE(t.add(new RawDecoder(&log), 3)) << "a number already present";
  t.setPreferredEncoding(1);
  t.allowCopyRect(false);
  EXPECT_EQ(t.getEncodings()[0], 1) << "the preferred CopyRect is listed even when disallowed";
  for (int32_t c : {0, 1, 2, 5, 7, 16, -223, -224, -232, -239, -250, -26}) EXPECT_TRUE(t.remove(c));
  // Raw, code 0, is listed even with every decoder removed.
  EXPECT_EQ(t.getEncodings(), std::vector<int32_t>{0});
  // Level 6 was accepted above; 10 is out of range and throws from the constructor.
  EXPECT_THROW(CompressionLevel(&log, 10), Exception);
}

TEST(RfbFrameBuffer, PresetsAndSizes) {
  FrameBuffer fb;
  fb.setProperties(Dimension(2, 1), PixelFormat::makeHighColor());
  fb.fillWithColor(255, 255, 255);
  uint16_t v;
  memcpy(&v, fb.getBuffer(), 2);
  // White fills all 16 bits: 31 << 11 | 63 << 5 | 31.
  EXPECT_EQ(v, 0xFFFF);
  fb.setProperties(Dimension(2, 1), PixelFormat::make256Color());
  fb.fillWithColor(255, 255, 255);
  EXPECT_EQ(fb.getBuffer()[0], 0xFF);
  fb.setDimension(Dimension(0, 5));
  // A width of 0 is a legal size and needs no bytes, whatever the height.
  EXPECT_EQ(fb.getBufferSize(), 0u);
  CursorImage c;
  c.setProperties(Dimension(10, 3), PixelFormat::makeTrueColor());
  // The mask has one bit per pixel and each row starts on a new byte: 10 pixels take 2 bytes,
  // times 3 rows.
  EXPECT_EQ(c.getMask().size(), 6u);
  EXPECT_EQ(PixelFormat::forQuality(1), PixelFormat::make256Color());
  EXPECT_EQ(PixelFormat::forQuality(3), PixelFormat::makeTrueColor());
  EXPECT_EQ(PixelFormat::forQuality(9), PixelFormat::makeHighColor());
}

// For 32-bit formats only: it copies four bytes whatever the buffer's real pixel size is. Number()
// below has the same limit.
uint32_t At(const FrameBuffer& fb, int x, int y) {
  uint32_t v;
  memcpy(&v, fb.getBufferPtr(x, y), 4);
  return v;
}

void Number(FrameBuffer& fb) {
  const Dimension d = fb.getDimension();
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      // Each pixel gets its own value while the width is at most 100: (3, 2) holds 204. The + 1
      // keeps 0 free, so a 0 in a test means a pixel that was never written.
      const uint32_t v = uint32_t(y * 100 + x + 1);
      memcpy(fb.getBufferPtr(x, y), &v, 4);
    }
}

TEST(RfbFrameBuffer, CopiesClipAndCheckFormats) {
  FrameBuffer dst, src, other;
  dst.setProperties(Dimension(4, 4), PixelFormat::makeTrueColor());
  src.setProperties(Dimension(4, 4), PixelFormat::makeTrueColor());
  other.setProperties(Dimension(4, 4), PixelFormat::makeHighColor());
  dst.fillRect(Rect(0, 0, 4, 4), 0);
  Number(src);
  // A destination sticking out of the buffer copies the part inside.
  EXPECT_TRUE(dst.copyFrom(Rect(2, 2, 6, 6), &src, 0, 0));
  // Only columns and rows 2 and 3 lie inside, and the source offset keeps step: (3, 3) is one
  // right of and one below the rectangle's corner, so it gets source (1, 1), which is 102.
  EXPECT_EQ(At(dst, 3, 3), At(src, 1, 1));
  EXPECT_EQ(At(dst, 1, 1), 0u);
  // A source origin beyond the source copies nothing and succeeds.
  dst.fillRect(Rect(0, 0, 4, 4), 0);
  EXPECT_TRUE(dst.copyFrom(Rect(0, 0, 4, 4), &src, 10, 10));
  EXPECT_EQ(At(dst, 0, 0), 0u);
  // Same size, different pixel format: the copy refuses and does not convert.
  EXPECT_FALSE(dst.copyFrom(Rect(0, 0, 4, 4), &other, 0, 0));
  // Fills outside the buffer or of no height write nothing.
  dst.fillRect(Rect(0, 4, 4, 9), 7);
  dst.fillRect(Rect(0, 1, 4, 1), 7);
  EXPECT_EQ(At(dst, 0, 3), 0u);
  EXPECT_EQ(At(dst, 0, 1), 0u);
}

TEST(RfbFrameBuffer, MoveOverlapsLikeATemporaryCopy) {
  FrameBuffer fb, tmp, want;
  fb.setProperties(Dimension(5, 3), PixelFormat::makeTrueColor());
  Number(fb);
  want.cloneFrom(&fb);
  tmp.cloneFrom(&fb);
  // The expected result comes from copying out of an untouched second buffer, so overlap cannot
  // affect it.
  want.copyFrom(Rect(1, 0, 5, 3), &tmp, 0, 0);
  // Each row moves one pixel to the right over itself: 1 2 3 4 5 must become 1 1 2 3 4. A plain
  // left-to-right copy would spread the 1 over the row.
  fb.moveRect(Rect(1, 0, 5, 3), 0, 0);
  EXPECT_TRUE(fb.compareFrom(Rect(0, 0, 5, 3), &want, 0, 0));
  // Downwards, rows overlapping.
  Number(fb);
  want.cloneFrom(&fb);
  tmp.cloneFrom(&fb);
  want.copyFrom(Rect(0, 1, 5, 3), &tmp, 0, 0);
  // Row 0 goes to row 1 and row 1 to row 2, so the lower row has to move first; top down, row 0
  // would end up in both.
  fb.moveRect(Rect(0, 1, 5, 3), 0, 0);
  EXPECT_TRUE(fb.compareFrom(Rect(0, 0, 5, 3), &want, 0, 0));
}

TEST(RfbFrameBuffer, OverlayAndRotation) {
  FrameBuffer fb, src;
  fb.setProperties(Dimension(9, 2), PixelFormat::makeTrueColor());
  src.setProperties(Dimension(9, 2), PixelFormat::makeTrueColor());
  fb.fillRect(Rect(0, 0, 9, 2), 0);
  Number(src);
  // Nine pixels need two mask bytes per row, so two rows take four. A 0 bit keeps the destination
  // and a 1 bit takes the source.
  const Bytes zeros(4, 0), ones(4, 0xFF);
  EXPECT_TRUE(fb.overlayMasked(Rect(0, 0, 9, 2), &src, 0, 0, zeros.data()));
  EXPECT_EQ(At(fb, 4, 1), 0u);
  EXPECT_TRUE(fb.overlayMasked(Rect(0, 0, 9, 2), &src, 0, 0, ones.data()));
  EXPECT_TRUE(fb.compareFrom(Rect(0, 0, 9, 2), &src, 0, 0));
  FrameBuffer a, col;
  a.setProperties(Dimension(2, 1), PixelFormat::makeTrueColor());
  Number(a);  // a = 1, b = 2
  col.setProperties(Dimension(1, 2), PixelFormat::makeTrueColor());
  // The row 1, 2 becomes a column: read downwards it is 1, 2 after 90 degrees and 2, 1 after 270.
  // The destination rectangle is given in rotated terms, 1 wide and 2 high.
  ASSERT_TRUE(col.copyRotated90(Rect(0, 0, 1, 2), &a, 0, 0));
  EXPECT_EQ(At(col, 0, 0), 1u);
  EXPECT_EQ(At(col, 0, 1), 2u);
  ASSERT_TRUE(col.copyRotated270(Rect(0, 0, 1, 2), &a, 0, 0));
  EXPECT_EQ(At(col, 0, 0), 2u);
  EXPECT_EQ(At(col, 0, 1), 1u);
}

std::vector<Rect> List(const RectRegion& r) {
  std::vector<Rect> v;
  r.listRects(v);
  return v;
}

TEST(RfbRegion, BandedUnion) {
  RectRegion r;
  r.addRect(Rect(0, 0, 10, 10));
  r.addRect(Rect(5, 5, 15, 15));
  // The region is kept as horizontal bands. The two squares overlap between y = 5 and 10, so that
  // band runs from x = 0 to 15, and the parts above and below keep their own widths.
  EXPECT_EQ(List(r), (std::vector<Rect>{Rect(0, 0, 10, 5), Rect(0, 5, 15, 10), Rect(5, 10, 15, 15)}));
  // Lies wholly inside the first square, so the list must not grow.
  r.addRect(Rect(2, 2, 4, 4));
  EXPECT_EQ(List(r).size(), 3u);
  RectRegion side;
  side.addRect(Rect(0, 0, 5, 5));
  side.addRect(Rect(5, 0, 9, 5));
  // Right edges are exclusive: a rectangle ending at 5 and one starting at 5 touch, and with equal
  // height they merge into one.
  EXPECT_EQ(List(side), std::vector<Rect>{Rect(0, 0, 9, 5)});
  EXPECT_TRUE(RectRegion(Rect(3, 3, 3, 9)).isEmpty());
  side.clear();
  EXPECT_TRUE(side.isEmpty());
}

TEST(RfbRuntime, StringsEventsAndThreads) {
  StringStorage s(u"abc");
  s.appendString(u"def");
  EXPECT_EQ(std::u16string(s.getString()), u"abcdef");
  // A null pointer clears the text; getString() then yields an empty string and not null.
  s.setString(nullptr);
  EXPECT_EQ(std::u16string(s.getString()), u"");
  SignalEvent e;
  e.notify();
  // A notification sent before the wait is kept, and the first wait uses it up, so the second
  // finds nothing.
  EXPECT_TRUE(e.waitForEvent(0));
  EXPECT_FALSE(e.waitForEvent(0));
  struct CCounter : Thread {
    SignalEvent go;
    std::atomic<int> runs{0};
    void execute() override {
      // Counted before the termination check, so the run is seen even if terminate() comes before
      // the new thread gets this far.
      ++runs;
      while (!isTerminating()) go.waitForEvent();
    }
    // Wakes the loop in execute(), which would otherwise sleep in waitForEvent() and never look at
    // the flag again.
    void onTerminate() override { go.notify(); }
  } t;
  // Terminating a thread that was never started only sets the flag, and resume() clears it. The
  // notification left in `go` causes at most one extra turn of the loop, which checks the flag
  // again.
  t.terminate();
  EXPECT_TRUE(t.isTerminating());
  EXPECT_TRUE(t.resume());
  EXPECT_FALSE(t.isTerminating());
  EXPECT_TRUE(t.resume()) << "a running thread is not started again";
  t.terminate();
  t.wait();
  EXPECT_EQ(t.runs.load(), 1);
  struct CLog : TavVncLogger {
    int printed = 0;
    void print(int, const char16_t*) override { ++printed; }
    bool acceptsLevel(int n) override { return n <= 4; }
  } log;
  LogWriter w(&log);
  w.message(u"%d", 1);
  w.info(u"%d", 2);
  // The logger accepts levels up to 4: message() passes this filter and info() does not.
  EXPECT_EQ(log.printed, 1);
  EXPECT_FALSE(w.isDetailEnabled());
}

Bytes Compress(z_stream& z, const Bytes& in, int flush) {
  // deflate() is called just once, so the output needs room for everything; the extra 1,024 bytes
  // cover input that hardly shrinks.
  Bytes out(in.size() + 1024);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, flush);
  out.resize(out.size() - z.avail_out);
  return out;
}

TEST(RfbInflater, BlocksOfOneStream) {
  EXPECT_EQ(Inflater::capacityFor(0), 1024u);
  // Both expected values fit the size plus one per cent plus 1,024: 100,000 + 1,000 + 1,024 =
  // 102,024.
  EXPECT_EQ(Inflater::capacityFor(100000), 102024u);
  z_stream z{};
  deflateInit(&z, 6);
  const Bytes a(5000, 'a'), b(3000, 'b');
  // Both calls share one z_stream, so the second block may refer back to the first one's data. The
  // inflater therefore has to keep its state between blocks and see them in this order.
  const Bytes pa = Compress(z, a, Z_SYNC_FLUSH), pb = Compress(z, b, Z_SYNC_FLUSH);
  const Bytes pc = Compress(z, Bytes(10, 'c'), Z_FINISH);
  deflateEnd(&z);
  Inflater inf;
  TavTermErr err;
  CStr sErr;
  inf.setUnpackedSize(5000);
  inf.setInput(pa.data(), pa.size());
  ASSERT_TRUE(inf.inflate(err, sErr)) << static_cast<const char*>(sErr);
  EXPECT_EQ(Bytes(inf.getOutput(), inf.getOutput() + inf.getOutputSize()), a);
  inf.setUnpackedSize(3000);
  inf.setInput(pb.data(), pb.size());
  ASSERT_TRUE(inf.inflate(err, sErr));
  EXPECT_EQ(Bytes(inf.getOutput(), inf.getOutput() + inf.getOutputSize()), b);
  inf.setUnpackedSize(10);
  inf.setInput(pc.data(), pc.size());
  // Z_FINISH puts the end-of-stream mark into this block. The inflater takes that as a failure,
  // because in this use the stream is meant to go on.
  EXPECT_FALSE(inf.inflate(err, sErr));
  EXPECT_STREQ(sErr, "ZLib stream end");
}

TEST(RfbInflater, BlockLargerThanItsBoundFails) {
  z_stream z{};
  deflateInit(&z, 6);
  // 50,000 equal bytes pack into very little, so the small input says nothing about the output.
  // The bound of 100 leaves only about a kilobyte of room.
  const Bytes p = Compress(z, Bytes(50000, 0), Z_SYNC_FLUSH);
  deflateEnd(&z);
  Inflater inf;
  TavTermErr err;
  CStr sErr;
  inf.setUnpackedSize(100);
  inf.setInput(p.data(), p.size());
  EXPECT_FALSE(inf.inflate(err, sErr));
  EXPECT_STREQ(sErr, "Not enough buffer size for data decompression");
}

TEST(RfbDecoders, CompactLengthsAndCPixels) {
  struct Case {
    Bytes bytes;
    uint32_t value;
  };
  // Each byte gives 7 bits, lowest first, and its top bit says that another follows; a third byte
  // gives all 8. So 80 01 is 0 + (1 << 7) = 128, and FF FF FF is 127 + (127 << 7) + (255 << 14) =
  // 4,194,303, the largest value.
  for (const Case& c : {Case{{0x05}, 5}, Case{{0x80, 0x01}, 128}, Case{{0xFF, 0xFF, 0xFF}, 4194303}}) {
    MemoryInputStream m(c.bytes.data(), c.bytes.size());
    RfbInputGate in(&m);
    uint32_t v = 0;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TightDecoder::readCompactLength(&in, v, err, sErr));
    EXPECT_EQ(v, c.value);
  }
  PixelFormat pf = PixelFormat::makeTrueColor();
  bool bHigh;
  // The colours fill bits 0 to 23, so ZRLE can leave out the unused top byte.
  EXPECT_EQ(ZrleDecoder::cpixelSize(pf, bHigh), 3);
  EXPECT_FALSE(bHigh);
  // Now bits 8 to 31 are used: still three bytes, but bHigh says that the lowest one is left out.
  pf.redShift = 24, pf.greenShift = 16, pf.blueShift = 8;
  EXPECT_EQ(ZrleDecoder::cpixelSize(pf, bHigh), 3);
  EXPECT_TRUE(bHigh);
  // The colours reach into both the lowest and the highest byte, so neither can be dropped and the
  // pixel stays at four.
  pf.redShift = 0, pf.greenShift = 8, pf.blueShift = 24;
  EXPECT_EQ(ZrleDecoder::cpixelSize(pf, bHigh), 4);
}

// The response of OpenSSL's own command, standard DES over the key with
// each byte's bits reversed.
Bytes OpenSslResponse(const Bytes& key, const Bytes& challenge) {
  zemo::test::CTempDir dir;
  const std::string in = dir.File("in"), out = dir.File("out");
  FILE* f = fopen(in.c_str(), "wb");
  fwrite(challenge.data(), 1, challenge.size(), f);
  fclose(f);
  char hex[17] = {};
  for (int i = 0; i < 8; ++i) {
    uint8_t b = key[size_t(i)], r = 0;
    // Bit j moves to bit 7 - j: 'p' is 0x70, binary 01110000, and turns into 00001110, 0x0e.
    for (int j = 0; j < 8; ++j) r = uint8_t(r | (((b >> j) & 1) << (7 - j)));
    snprintf(hex + 2 * i, 3, "%02x", r);
  }
  // OpenSSL 3 keeps single DES in its legacy provider, and once a provider is named, the default
  // one has to be named too. -nopad keeps the output at the 16 bytes of the input.
  const std::string cmd = std::string("openssl enc -des-ecb -provider legacy -provider default -nopad -K ") +
                          hex + " -in " + in + " -out " + out;
  // An empty result never equals the 16-byte response, so a missing or failing openssl makes the
  // test fail and not pass unnoticed.
  if (system(cmd.c_str()) != 0) return {};
  Bytes r(16);
  f = fopen(out.c_str(), "rb");
  const size_t n = f ? fread(r.data(), 1, 16, f) : 0;
  if (f) fclose(f);
  r.resize(n);
  return r;
}

TEST(RfbAuth, VncResponseIsDesWithReversedKeyBits) {
  const Bytes challenge = {0x3A, 0x91, 0x00, 0xFF, 0x10, 0x22, 0x7C, 0x45,
                           0x9E, 0x01, 0x80, 0x66, 0xD3, 0x2B, 0x00, 0x5A};
  struct Case {
    const char* password;
    Bytes key;
  };
  // The key is 8 bytes: "pass" is filled up with zeros, and of "abcdefghXYZ" only the first 8
  // characters count.
  for (const Case& c : {Case{"", Bytes(8, 0)}, Case{"pass", {'p', 'a', 's', 's', 0, 0, 0, 0}},
                        Case{"abcdefghXYZ", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}}}) {
    uint8_t response[16];
    ASSERT_TRUE(VncAuthenticationHandler::makeResponse(c.password, challenge.data(), response));
    EXPECT_EQ(Bytes(response, response + 16), OpenSslResponse(c.key, challenge)) << c.password;
  }
}

}  // namespace

#include "rfb/rfb-keysyms.h"

namespace {

TEST(RfbKeySyms, KeyCodesAndCharacters) {
  struct KeyCase {
    uint32_t code;
    bool found;
    uint32_t sym;
  };
  // The expected values are X key symbols, such as 0xFF0D for Return and 0xFF52 for Up.
  for (const KeyCase& c : {KeyCase{122, true, 0xFF91}, KeyCase{36, true, 0xFF0D}, KeyCase{49, true, 0xFF80},
                           KeyCase{55, true, 0xFF67}, KeyCase{0x100 + 126, true, 0xFF52},
                           KeyCase{0, false, 0}}) {
    uint32_t sym = 0;
    EXPECT_EQ(KeySymTables::KeySymFromKeyCode(c.code, sym), c.found) << c.code;
    // For an unknown code only the return value is checked; what `sym` then holds is left open.
    if (c.found) {
      EXPECT_EQ(sym, c.sym) << c.code;
    }
  }
  struct CharCase {
    char16_t c;
    uint32_t sym;
  };
  // Printable Latin-1 characters are their own symbols, the euro sign and the Greek Alpha have
  // older X symbols, and the rest become 0x01000000 plus the code point. 0x0085 takes that last
  // form because it is a control character, although it lies below 0x100.
  for (const CharCase& c : {CharCase{u'a', 97}, CharCase{0xE9, 0xE9}, CharCase{0x20AC, 0x13A4},
                            CharCase{0x4E2D, 0x01004E2D}, CharCase{0x0391, 0x07C1},
                            CharCase{0x0085, 0x01000085}}) {
    uint32_t sym = 0;
    EXPECT_TRUE(KeySymTables::KeySymFromUnicode(c.c, sym));
    EXPECT_EQ(sym, c.sym) << int(c.c);
  }
}

}  // namespace

#include <turbojpeg.h>

#include "rfb/rfb-jpeg.h"

namespace {

// A w by h JPEG of one colour, made with libjpeg-turbo's encoder.
Bytes MakeJpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Bytes rgb;
  for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {r, g, b});
  tjhandle enc = tjInitCompress();
  // A null pointer lets the library allocate the output, which must then go back through tjFree().
  unsigned char* out = nullptr;
  unsigned long n = 0;
  // Full colour resolution (4:4:4) and quality 95 keep the loss on a plain colour small enough for
  // the tolerance of 4 used below.
  tjCompress2(enc, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &n, TJSAMP_444, 95, 0);
  Bytes jpeg(out, out + n);
  tjFree(out);
  tjDestroy(enc);
  return jpeg;
}

TEST(RfbJpeg, WrongSizeFailsAndTheNextImageDecodes) {
  // One decompressor serves every image in this test, so a failed image must leave it fit for the
  // next.
  JpegDecompressor d;
  const Bytes small = MakeJpeg(8, 8, 200, 40, 10);
  Bytes rgb(16 * 16 * 3);
  try {
    d.decompress(small.data(), small.size(), small.size(), rgb, rgb.size(), Rect(0, 0, 16, 16));
    ADD_FAILURE() << "an 8 by 8 image went into a 16 by 16 rectangle";
  } catch (const Exception& e) {
    EXPECT_EQ(std::u16string(e.getMessage()), u"wrong image size");
  }
  const Bytes good = MakeJpeg(16, 16, 200, 40, 10);
  ASSERT_NO_THROW(d.decompress(good.data(), good.size(), good.size(), rgb, rgb.size(), Rect(0, 0, 16, 16)));
  EXPECT_NEAR(rgb[0], 200, 4);
  EXPECT_NEAR(rgb[1], 40, 4);
  EXPECT_NEAR(rgb[2], 10, 4);
  // Straight into 32-bit pixels: red in bits 16 to 23, the top byte 0.
  std::vector<uint32_t> px(16 * 16, 0xFFFFFFFF);
  // 64 is the length of a row in bytes, 16 pixels of 4 bytes.
  ASSERT_NO_THROW(d.decompressToPixels(good.data(), good.size(), reinterpret_cast<uint8_t*>(px.data()), 64,
                                       Rect(0, 0, 16, 16)));
  // Pixel 17 is (1, 1), in the second row, so a wrong row length would show. The buffer started as
  // all ones, so a 0 here proves that the top byte was written.
  EXPECT_EQ(px[17] >> 24, 0u);
  EXPECT_NEAR(int((px[17] >> 16) & 0xFF), 200, 4);
  EXPECT_NEAR(int(px[17] & 0xFF), 10, 4);
  // A correct JPEG start marker followed by rubbish. libjpeg's default reaction to a fatal error
  // is to exit the process, so the error has to arrive as an exception.
  const Bytes junk = {0xFF, 0xD8, 1, 2, 3};
  EXPECT_THROW(d.decompress(junk.data(), junk.size(), junk.size(), rgb, rgb.size(), Rect(0, 0, 16, 16)),
               Exception);
}

}  // namespace

namespace {
// Holds the notifier's thread in its first call until released and keeps
// every rectangle it is told about.
class CHeldListener : public CoreEventsAdapter {
 public:
  void OnFrameBufferUpdate(const FrameBuffer*, const Rect& r) override {
    std::unique_lock<std::mutex> l(m_lock);
    // Recorded and announced before the call blocks, so WaitCovered() can see the rectangle while
    // the notifier's thread is still held here.
    m_rects.push_back(r);
    m_changed.notify_all();
    // wait() gives up m_lock while it sleeps; otherwise neither Release() nor WaitCovered() could
    // get in. After the release, later calls pass straight through.
    m_changed.wait(l, [this] { return m_bReleased; });
  }
  void Release() {
    std::lock_guard<std::mutex> l(m_lock);
    m_bReleased = true;
    m_changed.notify_all();
  }
  // Waits (bounded, as a safety net) until `want` lies inside the rectangles seen.
  bool WaitCovered(const Rect& want) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_changed.wait_for(l, std::chrono::seconds(20), [&] {
      // Containment and not equality, because neighbouring updates may be reported as one larger
      // rectangle. A single reported rectangle must cover `want`; two that cover it only together
      // do not count.
      for (const Rect& r : m_rects)
        if (r.left <= want.left && r.top <= want.top && r.right >= want.right && r.bottom >= want.bottom)
          return true;
      return false;
    });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Rect> m_rects;
  bool m_bReleased = false;
};
}  // namespace

// Rectangles that come while the listener is still busy with an earlier
// pass, and ones that come before there is a listener, all reach it.
TEST(RfbUpdateNotifier, RectanglesDuringABusyPassAllArrive) {
  LogWriter log;
  LocalMutex fbLock;
  FrameBuffer fb;
  ASSERT_TRUE(fb.setProperties(Dimension(200, 200), PixelFormat::makeHighColor()));
  CHeldListener listener;
  // Declared after the listener, the buffer and the lock, so it is destroyed before anything it
  // points to.
  FbUpdateNotifier notifier(&fb, &fbLock, &log);
  const Rect early(0, 0, 10, 10), first(50, 50, 60, 60), during[] = {Rect(100, 100, 110, 110),
                                                                     Rect(150, 10, 160, 20),
                                                                     Rect(10, 150, 20, 160)};
  notifier.onUpdate(early);
  notifier.setAdapter(&listener);
  // Besides checking the early rectangle, this makes sure that the notifier's thread is inside the
  // listener's call; only then do the next updates really meet a busy pass.
  ASSERT_TRUE(listener.WaitCovered(early)) << "a rectangle from before the listener";
  notifier.onUpdate(first);
  for (const Rect& r : during) notifier.onUpdate(r);
  // Nothing queued since can be delivered before this, as the listener's first call has not
  // returned.
  listener.Release();
  EXPECT_TRUE(listener.WaitCovered(first));
  for (const Rect& r : during) EXPECT_TRUE(listener.WaitCovered(r)) << r.left << "," << r.top;
}
