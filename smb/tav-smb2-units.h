// tav-smb2-units.h: the SMB2 command bodies the file service sends and
// reads: TREE_CONNECT, TREE_DISCONNECT, CREATE, CLOSE, READ, WRITE, ECHO,
// QUERY_DIRECTORY, CHANGE_NOTIFY, QUERY_INFO, SET_INFO, IOCTL, and the
// information classes they carry. Each goes into `TavSmb2Message` with its
// command code; offsets the protocol counts from the SMB2 header are body
// offsets plus 64. Texts are UTF-8 in memory and UTF-16LE on the wire.
//
// File data is copied once on each side: a write request references the
// caller's data, a read response copies into the caller's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-list.h"
#include "portable/files/tav-file-info.h"
#include "smb/tav-smb-unit.h"
#include "smb/tav-smb2-message.h"

// The handle of an open SMB file.
struct TavSmbFileDescriptor {
  TavSmbFileDescriptor() { SetNil(); }
  // Resets both ids together, since IsNil looks at both. The constructor runs it, so a fresh
  // descriptor is nil.
  void SetNil() {
    Fid = 0;
    TavNullifyGuid(FileId);
  }
  // Nil needs both ids to be null. With Fid 0 but a FileId set, the descriptor still counts as a
  // handle, and the reverse holds too.
  bool IsNil() const { return Fid == 0 && TavIsNullGuid(FileId); }
  TavPortGUID FileId;
  uint64_t Fid;
};

// Server and share are kept apart here, while the protocol carries them as one UNC path of the
// form \\server\share. Neither field has a default, so both must be filled before Write.
class TavSmb2TreeConnectRequest : public TavSmbProtocolUnit {
 public:
  void Init() {
    m_sServer.Empty();
    m_sShare.Empty();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TAV::CStringT<char> m_sServer;
  TAV::CStringT<char> m_sShare;
};

class TavSmb2TreeConnectResponse : public TavSmbProtocolUnit {
 public:
  // The numeric fields have no initializers of their own, so the constructor has to run Init to
  // give them defined values.
  TavSmb2TreeConnectResponse() { Init(); }
  void Init() { m_nShareType = 0, m_nShareFlags = m_nCapabilities = m_nMaximalAccess = 0; }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // Zero after Init is none of the protocol's share types (1 disk, 2 pipe, 3 printer), so it shows
  // that no reply has been read yet.
  uint8_t m_nShareType;
  uint32_t m_nShareFlags;
  uint32_t m_nCapabilities;
  uint32_t m_nMaximalAccess;
};

// The 4-byte bodies: StructureSize 4 and a reserved word.
class TavSmb2FourByteRequest : public TavSmbProtocolUnit {
 public:
  // The name pointer is kept as given and the text is not copied, so it must outlive the request.
  // The derived classes pass string literals, which do.
  explicit TavSmb2FourByteRequest(const char* pszName) : m_pszName(pszName) {}
  // Nothing to reset: the body is the same each time, and the name has to survive for the next
  // use.
  void Init() {}
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;

 private:
  const char* m_pszName;
};
// Adds no state or code to the base. It exists to fix the name and to give the command a type of
// its own.
class TavSmb2TreeDisconnectRequest : public TavSmb2FourByteRequest {
 public:
  TavSmb2TreeDisconnectRequest() : TavSmb2FourByteRequest("TavSmb2TreeDisconnectRequest") {}
};
class TavSmb2EchoRequest : public TavSmb2FourByteRequest {
 public:
  TavSmb2EchoRequest() : TavSmb2FourByteRequest("TavSmb2EchoRequest") {}
};
// The reply has no fields to keep, so the outcome of parsing shows in Read's return value, err and
// sErr.
class TavSmb2TreeDisconnectResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
};
class TavSmb2EchoResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
};

// Opens or creates a file or directory by path. The path is taken relative to the connected share,
// so it carries neither server nor share name. The fields go out as the protocol's own bit masks
// and codes, so callers fill them with protocol values.
class TavSmb2CreateRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2CreateRequest() { Init(); }
  // Zero is not neutral for every field: as a disposition it means supersede, which replaces an
  // existing file, and as share access it refuses other openers. Callers must therefore set both
  // on purpose after Init.
  void Init() {
    m_sPath.Empty();
    m_nDesiredAccess = m_nFileAttributes = m_nShareAccess = m_nCreateDisposition =
        m_nCreateOptions = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TAV::CStringT<char> m_sPath;
  uint32_t m_nDesiredAccess;
  uint32_t m_nFileAttributes;
  uint32_t m_nShareAccess;
  uint32_t m_nCreateDisposition;
  uint32_t m_nCreateOptions;
};

// What the server says about the file it opened. The id goes into the later requests on this file,
// and the sizes, times and attributes save a separate query right after the open.
class TavSmb2CreateResponse : public TavSmbProtocolUnit {
 public:
  TavSmb2CreateResponse() { Init(); }
  void Init();
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint32_t m_nCreateAction;
  // Protocol times, counted in 100-nanosecond steps since the start of 1601 UTC.
  _FILETIME m_creationTime, m_lastAccessTime, m_lastWriteTime, m_changeTime;
  // Space reserved on disk, which can differ from the length of the content. Use m_nEndOfFile for
  // the length.
  uint64_t m_nAllocationSize;
  uint32_t m_nFileAttributes;
  uint64_t m_nEndOfFile;
  // The server's 16-byte handle, stored as a GUID because the size fits. It has to be passed back
  // unchanged in each request on the open file.
  TavPortGUID m_fileId;
};

class TavSmb2CloseRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2CloseRequest() { Init(); }
  // The null id names no open file, so the id from the CREATE response must be set after this and
  // before Write.
  void Init() { TavNullifyGuid(m_fileId); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TavPortGUID m_fileId;
};

class TavSmb2CloseResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
};

// Asks for m_nLength bytes from m_nOffset. The offset is 64 bits wide but the length 32, so a
// large file is read in several requests, each with its offset moved on by the bytes received so
// far.
class TavSmb2ReadRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2ReadRequest() { Init(); }
  void Init() {
    TavNullifyGuid(m_fileId);
    m_nOffset = 0;
    m_nLength = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TavPortGUID m_fileId;
  uint64_t m_nOffset;
  uint32_t m_nLength;
};

// Set m_pDest and m_nCapacity before Read runs. As Init leaves them alone, one object can serve
// several replies, provided the caller moves the destination on between them.
class TavSmb2ReadResponse : public TavSmbProtocolUnit {
 public:
  // Keeps the destination and capacity the caller set.
  void Init() { m_nDataLength = 0; }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // Owned by the caller. It must stay valid until Read has returned and have room for m_nCapacity
  // bytes.
  unsigned char* m_pDest = nullptr;
  uint32_t m_nCapacity = 0;
  // Bytes received, which may be fewer than were asked for near the end of the file. Use this, not
  // the requested length, to move the offset on.
  uint32_t m_nDataLength = 0;
};

class TavSmb2WriteRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2WriteRequest() { Init(); }
  // Drops the reference to the caller's data along with the rest, so a reused request needs
  // m_pData and m_nLength set again.
  void Init() {
    TavNullifyGuid(m_fileId);
    m_nOffset = 0;
    m_pData = nullptr;
    m_nLength = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TavPortGUID m_fileId;
  uint64_t m_nOffset;
  // Borrowed from the caller, who must keep the data alive and unchanged until Write has put it
  // into the packet.
  const unsigned char* m_pData;
  uint32_t m_nLength;
};

class TavSmb2WriteResponse : public TavSmbProtocolUnit {
 public:
  void Init() { m_nCount = 0; }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // Bytes the server says it stored. A count below the request's m_nLength means that the rest
  // still has to be sent, from the offset plus this count.
  uint32_t m_nCount = 0;
};

// Asks for a batch of directory entries that match the pattern. A large directory takes several
// requests on the same handle, since the server keeps the position in the listing with the handle.
class TavSmb2QueryDirectoryRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2QueryDirectoryRequest() { Init(); }
  void Init() {
    TavNullifyGuid(m_fileId);
    m_sPattern.Empty();
    // Unlike the response, which starts at 37, the request starts with no class chosen. The caller
    // must set one, and the response has to be given the same one.
    m_nInfoClass = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TavPortGUID m_fileId;
  TAV::CStringT<char> m_sPattern;
  uint8_t m_nInfoClass;
};

class TavSmb2QueryDirectoryResponse : public TavSmbProtocolUnit {
 public:
  TavSmb2QueryDirectoryResponse() { Init(); }
  void Init() {
    // The reply does not say which class its entries use, so the parser has to be told. Any other
    // class must be set after Init, because Init puts 37 back.
    m_nInfoClass = 37;
    m_entries.clear();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  // Takes the entry list itself, apart from the response body that Read handles. m_nInfoClass must
  // be set before the call, as the entry layout depends on it.
  bool ParseFileInfoBuffer(const unsigned char* p, unsigned long nLength, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
  TAV::CStringT<char> StrA() const override;
  uint8_t m_nInfoClass;
  std::vector<CFileInfo> m_entries;
};

// One change notification.
class TavSmbFileNotifyInformation : public TavSmbProtocolUnit {
 public:
  // Its fields and the vtable pointer move as bytes.
  using tav_relocatable = std::true_type;
  TavSmbFileNotifyInformation() { Init(); }
  // Names each field, as does the assignment below. A new field must be added to both, or copies
  // will lose it.
  TavSmbFileNotifyInformation(const TavSmbFileNotifyInformation& o)
      : TavSmbProtocolUnit(o),
        m_nNextEntryOffset(o.m_nNextEntryOffset),
        m_nAction(o.m_nAction),
        m_sFileName(o.m_sFileName) {}
  TavSmbFileNotifyInformation& operator=(const TavSmbFileNotifyInformation& o) {
    m_nNextEntryOffset = o.m_nNextEntryOffset;
    m_nAction = o.m_nAction;
    m_sFileName = o.m_sFileName;
    return *this;
  }
  // A next-entry offset of 0 is also the protocol's mark for the last entry, so a reset entry ends
  // a chain and does not point on.
  void Init() {
    m_nNextEntryOffset = m_nAction = 0;
    m_sFileName.Empty();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  // Distance in bytes from the start of this entry to the start of the next one, not from the
  // start of the buffer.
  uint32_t m_nNextEntryOffset;
  // What happened to the name, as a protocol code. A rename arrives as two entries, one for the
  // old name and one for the new.
  uint32_t m_nAction;
  TAV::CStringT<char> m_sFileName;
};
using TavSmbNotifyList = TAV::CTavList<TavSmbFileNotifyInformation>;

// Asks to be told of changes in an open directory. The server holds its answer back until
// something matches the filter, so the reply may come much later than the request.
class TavSmb2ChangeNotifyRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2ChangeNotifyRequest() { Init(); }
  void Init() {
    m_nFlags = 0;
    m_nOutputBufferLength = 0;
    TavNullifyGuid(m_fileId);
    m_nCompletionFilter = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nFlags;
  // Room for the entries in the reply. When more changes gather than fit, the server reports that
  // the directory has to be listed again and sends no entries.
  uint32_t m_nOutputBufferLength;
  TavPortGUID m_fileId;
  uint32_t m_nCompletionFilter;
};

class TavSmb2ChangeNotifyResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // The caller's list, which must be set before Read and live until it returns. Init does not
  // touch it, so the pointer survives a reset between replies.
  TavSmbNotifyList* m_pList = nullptr;
};

// An information-class buffer of QUERY_INFO and SET_INFO.
class ITavSmb2FileInformation : public TavSmbProtocolUnit {
 public:
  // The type picks the family and GetFileInfoClass the layout within it. The classes below use 1
  // for file, 2 for file system and 3 for security information. Both values must agree with the
  // buffer that Read or Write handles.
  virtual uint8_t GetInfoType() const = 0;
  virtual uint8_t GetFileInfoClass() const = 0;
  // The reply size to ask for when a class does not know its own: 262144 is 256 * 1024 bytes.
  // Classes with a fixed layout override it with their exact size.
  virtual uint32_t GetOutputBufferLength() const { return 262144; }
};

// Has no field, so it can mark a file for deletion but offers no way to take the mark back. The
// server removes the file when the last handle to it is closed. There is no Read here, so the
// class serves SET_INFO.
class TavSmb2FileInformationDeletePending : public ITavSmb2FileInformation {
 public:
  uint8_t GetInfoType() const override { return 1; }
  uint8_t GetFileInfoClass() const override { return 13; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override { return "FileDispositionInformation: DeletePending"; }
};

// Renames or moves the open file within its share. There is no Init of its own, so both fields
// keep their values between uses and must be set for each rename.
class TavSmb2FileRenameInformation : public ITavSmb2FileInformation {
 public:
  uint8_t GetInfoType() const override { return 1; }
  uint8_t GetFileInfoClass() const override { return 10; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TAV::CStringT<char> m_sNewPath;
  // With false, the server refuses the rename when the new name is already taken.
  bool m_bReplaceExisting = false;
};

// Times and attributes of a file, for reading as well as setting. Access and change time have no
// field here, so callers can neither see nor set them through this class.
class TavSmb2FileBasicInformation : public ITavSmb2FileInformation {
 public:
  TavSmb2FileBasicInformation() { Init(); }
  void Init();
  uint8_t GetInfoType() const override { return 1; }
  uint8_t GetFileInfoClass() const override { return 4; }
  // Four 8-byte times, the 4-byte attributes and 4 reserved bytes: 4 * 8 + 4 + 4 = 40.
  uint32_t GetOutputBufferLength() const override { return 40; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  _FILETIME m_creationTime;
  // The m_bSet flags tell a value meant to be set from one to leave alone. Assigning the time
  // without its flag is not a request to change it.
  bool m_bSetCreationTime;
  _FILETIME m_lastWriteTime;
  bool m_bSetLastWriteTime;
  uint32_t m_nFileAttributes;
  bool m_bSetFileAttributes;
};

// The length of a file. Setting a smaller one cuts the file off and a larger one extends it.
class TavSmb2FileEndOfFileInformation : public ITavSmb2FileInformation {
 public:
  uint8_t GetInfoType() const override { return 1; }
  uint8_t GetFileInfoClass() const override { return 20; }
  uint32_t GetOutputBufferLength() const override { return 8; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // The default is a real length: written as it stands, it asks for the file to be emptied.
  uint64_t m_nEndOfFile = 0;
};

// A security descriptor kept as raw bytes. The class number is 0 because security information has
// no classes; the parts wanted (owner, group, access list) are chosen through
// m_nAdditionalInformation of the request.
class TavSmbSecurityInformation : public ITavSmb2FileInformation {
 public:
  void Init() { m_descriptor.clear(); }
  uint8_t GetInfoType() const override { return 3; }
  uint8_t GetFileInfoClass() const override { return 0; }
  // A limit rather than a size, since descriptors vary in length. One longer than 1024 bytes does
  // not fit the reply asked for.
  uint32_t GetOutputBufferLength() const override { return 1024; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  std::vector<unsigned char> m_descriptor;
};

// Size and free space of the volume behind the share. It declares no Write, so it belongs in a
// query and not in TavSmb2SetInfoRequest.
class TavSmb2FileFsSizeInformation : public ITavSmb2FileInformation {
 public:
  TavSmb2FileFsSizeInformation() { Init(); }
  void Init() {
    m_nTotalUnits = m_nAvailableUnits = 0;
    m_nSectorsPerUnit = m_nBytesPerSector = 0;
  }
  uint8_t GetInfoType() const override { return 2; }
  uint8_t GetFileInfoClass() const override { return 3; }
  // Two 8-byte counts and two 4-byte ones: 2 * 8 + 2 * 4 = 24.
  uint32_t GetOutputBufferLength() const override { return 24; }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // Counted in allocation units, not bytes. With 1000 units available, 8 sectors per unit and 512
  // bytes per sector, 1000 * 8 * 512 = 4096000 bytes are free. Multiply in 64 bits, as the product
  // of large volumes exceeds 32.
  int64_t m_nTotalUnits, m_nAvailableUnits;
  uint32_t m_nSectorsPerUnit, m_nBytesPerSector;
};

// Type, class and buffer length here have to match the ITavSmb2FileInformation object that will
// parse the reply; its getters supply all three.
class TavSmb2GetInfoRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2GetInfoRequest() { Init(); }
  void Init() {
    m_nInfoType = m_nInfoClass = 0;
    m_nAdditionalInformation = m_nOutputBufferLength = 0;
    TavNullifyGuid(m_fileId);
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  uint8_t m_nInfoType, m_nInfoClass;
  uint32_t m_nAdditionalInformation, m_nOutputBufferLength;
  TavPortGUID m_fileId;
};

class TavSmb2GetInfoResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  // Borrowed, and to be set before Read. The reply does not name its class, so this must be the
  // class that was asked for. Init leaves the pointer alone.
  ITavSmb2FileInformation* m_pInfo = nullptr;
};

// Unlike the query, it has no type and class fields: m_pInfo describes itself through its getters
// and writes its own buffer.
class TavSmb2SetInfoRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2SetInfoRequest() { Init(); }
  void Init() {
    TavNullifyGuid(m_fileId);
    m_pInfo = nullptr;
    m_nAdditionalInformation = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TavPortGUID m_fileId;
  // Borrowed, and must live until Write has run. Init sets it to null, so a reused request needs
  // it again. The class behind it must have a Write of its own.
  ITavSmb2FileInformation* m_pInfo;
  uint32_t m_nAdditionalInformation;
};

class TavSmb2SetInfoResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
};

class TavSmb2IoctlRequest : public TavSmbProtocolUnit {
 public:
  TavSmb2IoctlRequest() { Init(); }
  // Both reply limits start at zero, so a caller that expects data back must raise
  // m_nMaxOutputResponse before Write.
  void Init() {
    m_nCtlCode = 0;
    TavNullifyGuid(m_fileId);
    m_nMaxInputResponse = m_nMaxOutputResponse = m_nFlags = 0;
    m_input.clear();
    m_output.clear();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  uint32_t m_nCtlCode;
  TavPortGUID m_fileId;
  uint32_t m_nMaxInputResponse, m_nMaxOutputResponse, m_nFlags;
  std::vector<unsigned char> m_input, m_output;
};

class TavSmb2IoctlResponse : public TavSmbProtocolUnit {
 public:
  TavSmb2IoctlResponse() { Init(); }
  void Init() {
    m_nCtlCode = 0;
    TavNullifyGuid(m_fileId);
    m_output.clear();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  uint32_t m_nCtlCode;
  TavPortGUID m_fileId;
  // Holds its own bytes, so the data stays usable after the packet buffer is gone. What they mean
  // depends on the control code; a DFS referral list and a reparse buffer have parsers below.
  std::vector<unsigned char> m_output;
};

// UTF-8 to UTF-16LE bytes (no terminating zero); false when the text is
// not UTF-8.
bool TavSmbToUtf16LE(const TAV::CStringT<char>& s, std::vector<unsigned char>& out);
// `nUnits` UTF-16LE units (cut at a zero unit) to UTF-8.
TAV::CStringT<char> TavSmbFromUtf16LE(const unsigned char* p, unsigned long nUnits);

// One DFS referral (version 1 entries), and what the file client adds to
// follow it and come back.
class TavSmbDFSReferral : public TavSmbProtocolUnit {
 public:
  TavSmbDFSReferral() { Init(); }
  // Leaves the copying to the assignment operator, so a new field has to be added there and in
  // Init but not here.
  TavSmbDFSReferral(const TavSmbDFSReferral& o) : TavSmbProtocolUnit(o) { *this = o; }
  TavSmbDFSReferral& operator=(const TavSmbDFSReferral& o) {
    m_nVersionNumber = o.m_nVersionNumber;
    m_nServerType = o.m_nServerType;
    m_sTargetPath = o.m_sTargetPath;
    m_sConsumedPrefix = o.m_sConsumedPrefix;
    m_sReferringServer = o.m_sReferringServer;
    m_nReferringPort = o.m_nReferringPort;
    return *this;
  }
  // Clears the client's additions (prefix, referring server and port) as well as the fields from
  // the wire. Set them after the last Init, or they are lost.
  void Init() {
    m_nVersionNumber = m_nServerType = m_nReferringPort = 0;
    m_sTargetPath.Empty();
    m_sConsumedPrefix.Empty();
    m_sReferringServer.Empty();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  uint16_t m_nVersionNumber;
  uint16_t m_nServerType;
  TAV::CStringT<char> m_sTargetPath;
  TAV::CStringT<char> m_sConsumedPrefix;
  TAV::CStringT<char> m_sReferringServer;
  uint16_t m_nReferringPort;
};

class TavSmbDFSGetReferralsRequest : public TavSmbProtocolUnit {
 public:
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  uint16_t m_nMaxReferralLevel = 0;
  TAV::CStringT<char> m_sRequestFileName;
};

class TavSmbDFSGetReferralsResponse : public TavSmbProtocolUnit {
 public:
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  // How much of the requested path the referral covers, in bytes of its UTF-16 form and not in
  // characters: 20 means the first 10 units.
  uint16_t m_nPathConsumed = 0;
  uint16_t m_nNumberOfReferrals = 0;
  uint32_t m_nReferralHeaderFlags = 0;
  std::vector<TavSmbDFSReferral> m_entries;
};

// A reparse data buffer: a mount point or a symbolic link.
class TavSmbReparseDataBuffer : public TavSmbProtocolUnit {
 public:
  // The tag decides the layout: the protocol gives a symbolic link a flags word ahead of its
  // names, and a mount point none.
  static constexpr uint32_t kTagMountPoint = 0xA0000003;
  static constexpr uint32_t kTagSymlink = 0xA000000C;
  TavSmbReparseDataBuffer() { Init(); }
  void Init() {
    m_nReparseTag = 0;
    m_nUnparsedPathLength = 0;
    m_sSubstituteName.Empty();
    m_sPrintName.Empty();
    m_nFlags = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // The error data of a CREATE refused with "stopped on a symbolic link".
  bool ReadSymlinkErrorResponse(unsigned char* pBuf, unsigned long nSize, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
  uint32_t m_nReparseTag;
  // Length in bytes of the UTF-16 path that follows the link. For dir\link\a.txt with the link at
  // dir\link, the rest \a.txt has 6 units, so the value is 12.
  uint16_t m_nUnparsedPathLength;
  // The name to follow. m_sPrintName is the form meant for showing to people and may differ from
  // it.
  TAV::CStringT<char> m_sSubstituteName;
  TAV::CStringT<char> m_sPrintName;
  uint32_t m_nFlags;
};

// Resolves "." and ".." in a backslash path inside a share (the SMB path
// helpers of tav-smb2-fileservice.h).
bool TavSmbNormalizePath(TAV::CStringT<char>& sPath);

// The path to try after a CREATE of `sPath` met the relative link `buf`.
bool TavSmbResolveSymlink(const TAV::CStringT<char>& sPath, const TavSmbReparseDataBuffer& buf,
                          TAV::CStringT<char>& sResolved, TAV::CStringT<char>& sErr);
