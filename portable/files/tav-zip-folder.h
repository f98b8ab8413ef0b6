// tav-zip-folder.h: packing a local folder tree into a zip archive and
// unpacking a zip archive into a local folder, and the two DOS-time
// conversions the zip archive file system needs for the entries it writes.
//
// Packing (`ZipFolder`) walks the folder depth-first through the zip-writer
// kit (tav-zip-kit.h): a folder's entry, its content, then the next item.
// Symbolic links are replaced by what they point to; a link that cannot be
// followed is left out, and so is a folder already on the walk (a link to
// an ancestor would otherwise be walked for ever). Empty folders become
// folder entries. Names inside the archive are relative, with "/" between
// levels.
//
// Unpacking (`UnzipToFolder`) reads the archive with minizip. Backslashes
// in names become slashes (archives made on Windows); entries made on Unix
// keep their permission bits less set-user-id and set-group-id, others get
// 0755 (folders) and 0644 (files); links are made as links. A name's
// leading slashes are taken off, so an absolute name lands inside the
// target; an entry whose destination would still lie outside it (a ".."
// component that climbs out, or a path through a link that leads out) is
// refused, and so is a link entry whose content leads out of the target
// (an absolute content must name a place below the target's real path; a
// ".." after a name that does not exist yet is looked at again once every
// entry is made, and such a link that then leads out is removed). A file
// is never written through a link in its own place: it is opened without
// following one, relative to its folder. A CRC mismatch fails at the end
// of its entry.
//
// Failures return false with kind 6 and the texts below, or the kind and
// text of the file operation that failed. A failed `ZipFolder` leaves a
// partial archive; a failed `UnzipToFolder` leaves what was extracted.
//
// Thread-safety: the functions keep no state; each call uses its own
// archive handle. They block for as long as the file system takes.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-zip-kit.h"

// The owner of one archive handle of the zip-writer kit: the destructor and
// `Close` finish and close a held archive (ignoring the result).
class CAutoZipHandle {
 public:
  explicit CAutoZipHandle(TZip* pZip = nullptr) : m_pZip(pZip) {}
  ~CAutoZipHandle() { Close(); }
  CAutoZipHandle(const CAutoZipHandle&) = delete;
  CAutoZipHandle& operator=(const CAutoZipHandle&) = delete;

  operator TZip*() const { return m_pZip; }
  // Gives the handle up; the owner is empty afterwards.
  TZip* Detach() {
    TZip* p = m_pZip;
    m_pZip = nullptr;
    return p;
  }
  void Close() {
    if (m_pZip != nullptr) CloseZipZ(m_pZip);
    m_pZip = nullptr;
  }

 private:
  TZip* m_pZip;
};

// Packs `sSource` into a new archive `sArchive` (UTF-8 paths); an archive
// placed inside the source, given as source + "/" + name, leaves itself out.
// Failures: "Can not create zip file" (the archive cannot be created), "Can
// not create zip file: " and the kit's text, a listing's error.
bool ZipFolder(const TAV::CStringT<char>& sSource, const TAV::CStringT<char>& sArchive,
               TavTermErr& err, TAV::CStringT<char>& sErr);
// Extracts every entry of `sArchive` into the folder `sTarget`. Failures:
// the file information errors of either path; "Cannot unzip, target is not
// a folder: <target>"; "Cannot open zip file: <archive>"; "Unzip error %d"
// (minizip's code; a CRC mismatch among them); "Cannot unzip <name>: the
// entry leads outside the target folder"; "Cannot unzip <name>: a link
// stands in the file's place"; the errors of making folders,
// links and files (an existing item in a link's place among them).
bool UnzipToFolder(const TAV::CStringT<char>& sArchive, const TAV::CStringT<char>& sTarget,
                   TavTermErr& err, TAV::CStringT<char>& sErr);

// The packed MS-DOS date (upper 16 bits) and time (lower 16 bits) of `t`
// (seconds since 1970) in local time.
unsigned long InitFileModTime(unsigned long t);
// The check value of a traditionally encrypted entry made from a packed
// DOS date and time: byte 1 of `d` in the top byte, byte 2 in the next,
// zeros below.
unsigned long GetZipCryptoCRCFromModTime(unsigned long d);
