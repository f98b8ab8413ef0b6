// tav-text-file.h: text read line by line, character by character or
// whole, and written line by line, over any `CTavStream` (tav-file-gf.h),
// in single bytes, UTF-8 (also as code page 0) or UTF-16 in either byte
// order; byte-order marks are detected on reading and written on request.
//
// `CTavStringReaderDecoder` and `CTavStringWriterEncoder` work over a
// stream they do not own; `CTavInputTextFile` and `CTavOutputTextFile`
// are a `CTavFile` with a decoder or an encoder over that same file.
//
// Encodings:
//   enAscii    each byte one character (0-255); writing cuts to 8 bits
//   enMBCS     code page 0, UTF-8 here; no byte-order mark
//   enUtf16    2-byte units in the machine's order; no mark
//   enUtf16LE  little-endian units; writing puts FF FE first
//   enUtf16BE  big-endian units; reading only (a writer can put the mark
//              FE FF and line ends, no text)
//   enUtf8     UTF-8; writing puts EF BB BF first
//   enAuto     reading only: detected from the first bytes
//   enWideChar reading only: units in the machine's order
//
// Lines end at a line feed; carriage returns before it are dropped. The
// end of the text makes `ReadLine` and `ReadChar` fail with the stream's
// message ("Premature end of file"); callers tell the end from an error by
// `EndOfFile`.
//
// Thread-safety: none; one thread at a time.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-gf.h"

class CTavStringReader {
 public:
  virtual ~CTavStringReader() = default;
  virtual bool ReadChar(char16_t& ch, TAV::CStringT<char>& sMsg) = 0;
  virtual void UnreadChar() = 0;
  virtual TAV::CStringT<char16_t> GetFilePath() const = 0;
  virtual int32_t GetLineCount() const = 0;
  virtual int32_t GetReadPos() const = 0;
};

class CTavStringReaderDecoder : public CTavStringReader {
 public:
  enum Encoding {
    enAscii = 0,
    enMBCS = 1,
    enUtf16 = 2,
    enUtf16LE = 3,
    enUtf16BE = 4,
    enUtf8 = 5,
    enAuto = 6,
    enWideChar = 7,
  };
  using CStr = TAV::CStringT<char>;
  using CWStr = TAV::CStringT<char16_t>;

  explicit CTavStringReaderDecoder(CTavStream* pStream, Encoding encoding = enAuto);

  void SetEncoding(Encoding encoding) { m_encoding = encoding; }
  Encoding GetEncoding() const { return m_encoding; }
  CTavStream* GetStream() const { return m_pStream; }

  // The next line without its line feed and trailing carriage returns;
  // false at the end of the text or on an error.
  bool ReadLine(CWStr& sLine, CStr& sMsg);
  // The next character; a line feed after each line unless the text ended
  // inside that line. False at the end.
  bool ReadChar(char16_t& ch, CStr& sMsg) override;
  // Steps back one character of the current line (at least one of it must
  // have been read: fatal assertion otherwise).
  void UnreadChar() override;
  // The rest of the text in the reader's encoding (enAuto detects it from
  // a byte-order mark, else enAscii). enMBCS and enWideChar are not
  // supported here (`ReadAllMBCS`).
  bool ReadAll(CWStr& sText, CStr& sMsg);
  bool ReadAllAscii(CWStr& sText, CStr& sMsg);
  bool ReadAllMBCS(CWStr& sText, unsigned int nCodePage, CStr& sMsg);
  bool ReadAllUtf16(CWStr& sText, CStr& sMsg);
  bool ReadAllUtf16LE(CWStr& sText, CStr& sMsg);
  // The rest of the stream unconverted. Fails with "File is too big to fit
  // in memory" past 2^30 bytes.
  bool ReadAllBytes(TAV::CTavArray<unsigned char>& bytes, CStr& sMsg);
  bool ReadAllBytes(CStr& sBytes, CStr& sMsg);
  // Line count and read position 0, prefetched line emptied.
  void Reset();

  int32_t GetLineCount() const override { return m_nLineCount; }
  int32_t GetReadPos() const override { return m_nReadCharPos; }
  CWStr GetFilePath() const override { return m_pStream->GetFilePath(); }
  bool EndOfFile() const { return m_pStream->EndOfFile(); }

 protected:
  void SetStream(CTavStream* pStream) { m_pStream = pStream; }

 private:
  bool ReadUnitLine(CWStr& sLine, CStr& sMsg);
  bool ReadByteLine(CWStr& sLine, CStr& sMsg);
  bool ReadFirstLine(CWStr& sLine, CStr& sMsg);
  // One unit of 1 or 2 bytes; `bGot` false at the end.
  bool ReadUnit(int nBytes, char16_t& ch, bool& bGot, CStr& sMsg);

  CTavStream* m_pStream;
  Encoding m_encoding;
  CWStr m_sPrefetched;  // the line `ReadChar` is handing out
  int32_t m_nReadCharPos = 0;
  int32_t m_nLineCount = 0;
  TAV::CTavArray<char> m_bytes;  // a line in a code page being assembled
};

class CTavStringWriter {
 public:
  virtual ~CTavStringWriter() = default;
  virtual bool WriteString(const TAV::CStringT<char16_t>& s, TAV::CStringT<char>& sMsg) = 0;
  virtual bool WriteLine(const TAV::CStringT<char16_t>& s, TAV::CStringT<char>& sMsg) = 0;
  virtual TAV::CStringT<char16_t> GetFilePath() const = 0;
};

class CTavStringWriterEncoder : public CTavStringWriter {
 public:
  using Encoding = CTavStringReaderDecoder::Encoding;
  using CStr = TAV::CStringT<char>;
  using CWStr = TAV::CStringT<char16_t>;

  explicit CTavStringWriterEncoder(CTavStream* pStream,
                                   Encoding encoding = CTavStringReaderDecoder::enUtf16LE);

  void SetEncoding(Encoding encoding) { m_encoding = encoding; }
  CTavStream* GetStream() const { return m_pStream; }

  // The text in the encoding, after the byte-order mark when one is due.
  bool WriteString(const CWStr& s, CStr& sMsg) override;
  // `WriteString`, then the newline sequence unless the text ends with a
  // line feed.
  bool WriteLine(const CWStr& s, CStr& sMsg) override;
  // The text in a code page (0 and 65001: UTF-8), no mark.
  bool WriteMBCS(const CWStr& s, unsigned int nCodePage, CStr& sMsg);
  bool WriteMBCSLine(const CWStr& s, unsigned int nCodePage, CStr& sMsg);
  // One character as a line end is written in the encoding.
  bool WriteAsciiChar(char ch, CStr& sMsg);
  // True: the mark is due again; false: no mark.
  void UseByteOrderMarker(bool bUse) { m_bMarkDone = !bUse; }
  void Reset() { m_bMarkDone = false; }
  // The caller keeps the text alive; null restores "\n".
  void SetNewLineSequence(const char* pszNewLine) { m_pszNewLine = pszNewLine ? pszNewLine : "\n"; }
  void CloseStream();
  CWStr GetFilePath() const override { return m_pStream->GetFilePath(); }

 protected:
  void SetStream(CTavStream* pStream) { m_pStream = pStream; }

 private:
  bool WriteMark(CStr& sMsg);
  bool WriteNewLine(const CWStr& s, CStr& sMsg);

  CTavStream* m_pStream;
  Encoding m_encoding;
  bool m_bMarkDone = false;
  const char* m_pszNewLine = "\n";
};

class CTavInputTextFile : public CTavFile, public CTavStringReaderDecoder {
 public:
  using CStr = TAV::CStringT<char>;
  using CWStr = TAV::CStringT<char16_t>;

  CTavInputTextFile() : CTavStringReaderDecoder(nullptr, enAscii) { SetStream(this); }
  // `OpenForRead`, then the encoding set and the reader reset.
  bool OpenTextFile(const TAV::CStringT<char16_t>& sPath, Encoding encoding,
                    TAV::CStringT<char>& sMsg);
  TAV::CStringT<char16_t> GetFilePath() const override { return CTavFile::GetFilePath(); }
  bool EndOfFile() const override { return CTavFile::EndOfFile(); }
};

class CTavOutputTextFile : public CTavFile, public CTavStringWriterEncoder {
 public:
  using CStr = TAV::CStringT<char>;
  using CWStr = TAV::CStringT<char16_t>;

  CTavOutputTextFile() : CTavStringWriterEncoder(nullptr, CTavStringReaderDecoder::enAscii) {
    SetStream(this);
  }
  // `CreateOrRewrite`, then the encoding set and the mark made due.
  bool CreateTextFile(const TAV::CStringT<char16_t>& sPath, Encoding encoding,
                      TAV::CStringT<char>& sMsg);
  TAV::CStringT<char16_t> GetFilePath() const override { return CTavFile::GetFilePath(); }
};
