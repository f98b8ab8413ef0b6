// rfb-decoders.h: the decoder family, the decoder table and the encodings
// of the RFB core.
//
// A `DecoderOfRectangle` reads one rectangle's data from the input gate
// and draws it into the decoding frame buffer without a lock; only the
// finished rectangle is copied into the shared frame buffer under the
// frame-buffer lock and handed to the update notifier, so a broken
// rectangle never reaches the listener. Pseudo decoders carry only their
// number; the core handles their rectangles itself.
//
// Bounds. The server's sizes are never trusted: the core checks every
// rectangle against the frame buffer before a decoder runs, each decoder
// checks again against the buffer it draws into, subrectangles and tiles
// are cut to their rectangle, palette indices to the palette, and every
// compressed block is read whole from the message and inflated into a
// buffer bounded by what the rectangle can hold. A decoder fails (kind 6)
// rather than write or read outside its buffers.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "rfb/rfb-frame-buffer.h"
#include "rfb/rfb-inflater.h"
#include "rfb/rfb-runtime.h"
#include "rfb/rfb-streams.h"

class FbUpdateNotifier;
class JpegDecompressor;

// Encoding numbers of the core.
enum : int32_t {
  kEncRaw = 0,
  kEncCopyRect = 1,
  kEncRre = 2,
  kEncHextile = 5,
  kEncTight = 7,
  kEncZrle = 16,
  kEncDesktopSize = -223,
  kEncLastRect = -224,
  kEncPointerPos = -232,
  kEncRichCursor = -239,
  kEncCompressionLevel0 = -256,
  kEncJpegQuality0 = -32,
};

bool IsPseudoEncoding(int32_t code);

class Decoder {
 public:
  Decoder(TAV_VNC::LogWriter* log, int32_t code) : m_log(log), m_code(code) {}
  virtual ~Decoder() = default;
  virtual int32_t getCode() const { return m_code; }
  virtual bool isPseudo() const { return IsPseudoEncoding(getCode()); }

 protected:
  TAV_VNC::LogWriter* m_log;
  int32_t m_code;
};

class PseudoDecoder : public Decoder {
 public:
  using Decoder::Decoder;
  bool isPseudo() const override { return true; }
};

class DecoderOfRectangle : public Decoder {
 public:
  using Decoder::Decoder;
  bool isPseudo() const override { return false; }
  // Reads the rectangle into `decodingFb`, then copies it into `fb` under
  // `fbLock` and notifies. False (nothing copied) when reading fails.
  virtual bool process(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, FrameBuffer* decodingFb,
                       const TAV_VNC::Rect& r, TAV_VNC::LocalMutex* fbLock,
                       FbUpdateNotifier* notifier, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Reads the data of `r` and draws it into `fb`.
  virtual bool readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                             TavTermErr& err, TAV::CStringT<char>& sErr) = 0;

 protected:
  virtual void copyRectangle(FrameBuffer* fb, FrameBuffer* decodingFb, const TAV_VNC::Rect& r,
                             TAV_VNC::LocalMutex* fbLock);
  virtual void notifyUpdate(const TAV_VNC::Rect& r, FbUpdateNotifier* notifier);
};

class RawDecoder : public DecoderOfRectangle {
 public:
  explicit RawDecoder(TAV_VNC::LogWriter* log) : DecoderOfRectangle(log, kEncRaw) {}
  bool process(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, FrameBuffer* decodingFb,
               const TAV_VNC::Rect& r, TAV_VNC::LocalMutex* fbLock, FbUpdateNotifier* notifier,
               TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;
};

class CopyRectDecoder : public DecoderOfRectangle {
 public:
  explicit CopyRectDecoder(TAV_VNC::LogWriter* log) : DecoderOfRectangle(log, kEncCopyRect) {}
  bool readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;

 protected:
  void copyRectangle(FrameBuffer* fb, FrameBuffer* decodingFb, const TAV_VNC::Rect& r,
                     TAV_VNC::LocalMutex* fbLock) override;

 private:
  int32_t m_srcX = 0, m_srcY = 0;
};

class RreDecoder : public DecoderOfRectangle {
 public:
  explicit RreDecoder(TAV_VNC::LogWriter* log) : DecoderOfRectangle(log, kEncRre) {}
  bool readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;
};

class HexTileDecoder : public DecoderOfRectangle {
 public:
  explicit HexTileDecoder(TAV_VNC::LogWriter* log) : DecoderOfRectangle(log, kEncHextile) {}
  bool readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;
};

class ZrleDecoder : public DecoderOfRectangle {
 public:
  explicit ZrleDecoder(TAV_VNC::LogWriter* log) : DecoderOfRectangle(log, kEncZrle) {}
  bool readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // The CPIXEL size of `pf` (1 to 4) and whether a 3-byte one holds the
  // most significant bytes.
  static int cpixelSize(const PixelFormat& pf, bool& bHigh);

 private:
  Inflater m_inflater;
  std::vector<uint8_t> m_packed;
};

class TightDecoder : public DecoderOfRectangle {
 public:
  explicit TightDecoder(TAV_VNC::LogWriter* log);
  ~TightDecoder() override;
  bool readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // The compact length of 1 to 3 bytes.
  static bool readCompactLength(TAV_VNC::RfbInputGate* in, uint32_t& n, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

 private:
  bool readTightData(TAV_VNC::RfbInputGate* in, int nStream, uint64_t nExpected,
                     std::vector<uint8_t>& out, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool readTPixel(TAV_VNC::RfbInputGate* in, const FrameBuffer* fb, uint32_t& v, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  bool processJpeg(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
  bool processBasic(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const TAV_VNC::Rect& r,
                    uint8_t control, TavTermErr& err, TAV::CStringT<char>& sErr);
  void drawGradient(FrameBuffer* fb, const TAV_VNC::Rect& r, const std::vector<uint8_t>& data);

  std::unique_ptr<Inflater> m_inflaters[4];
  std::unique_ptr<JpegDecompressor> m_jpeg;
  std::vector<uint8_t> m_packed;  // a compressed block as read, kept between rectangles
  bool m_tpixelMode = false;
};

#define RFB_PSEUDO_DECODER(Name, code)                                 \
  class Name : public PseudoDecoder {                                   \
   public:                                                              \
    explicit Name(TAV_VNC::LogWriter* log) : PseudoDecoder(log, code) {} \
  };
RFB_PSEUDO_DECODER(DesktopSizeDecoder, kEncDesktopSize)
RFB_PSEUDO_DECODER(LastRectDecoder, kEncLastRect)
RFB_PSEUDO_DECODER(PointerPosDecoder, kEncPointerPos)
RFB_PSEUDO_DECODER(RichCursorDecoder, kEncRichCursor)
#undef RFB_PSEUDO_DECODER

// Levels 0 to 9; 10 or more throws `Exception`.
class CompressionLevel : public PseudoDecoder {
 public:
  CompressionLevel(TAV_VNC::LogWriter* log, int nLevel);
};

class JpegQualityLevel : public PseudoDecoder {
 public:
  JpegQualityLevel(TAV_VNC::LogWriter* log, int nQuality);
};

// Encoding number to decoder (owned), with priorities and the preferred
// encoding. No lock: changed before the session and by the application's
// settings, read by the protocol thread.
class DecoderTable {
 public:
  explicit DecoderTable(TAV_VNC::LogWriter* log) : m_log(log) {}
  ~DecoderTable();
  DecoderTable(const DecoderTable&) = delete;
  DecoderTable& operator=(const DecoderTable&) = delete;

  // Takes ownership; false (and the decoder destroyed) when its number is
  // present already.
  bool add(Decoder* d, int32_t priority);
  bool remove(int32_t code);
  Decoder* get(int32_t code) const;
  void setPreferredEncoding(int32_t code);
  void allowCopyRect(bool bAllow);
  std::vector<int32_t> getEncodings() const;

 private:
  struct Entry {
    int32_t priority;
    std::unique_ptr<Decoder> decoder;
  };
  TAV_VNC::LogWriter* m_log;
  std::map<int32_t, Entry> m_entries;
  int32_t m_preferredEncoding = kEncTight;
  bool m_copyRectAllowed = true;
};
