// cache-table-file.cpp: saving a cached file's ".table" record through a
// spare file and a swap of names (cache-table-file.h).
#include "backends/cache/cache-table-file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(const char* what, const CStr& path, TavTermErr& err, CStr& text) {
  const int nErr = errno;
  text.Format("%s %s: ", what, path.GetRawString());
  text += GetSysErr(static_cast<unsigned>(nErr), err);
  return false;
}

}  // namespace

bool CCacheTableFiles::openSpare(const CStr& tmp, TavTermErr& err, CStr& text) {
  m_spare.Close();
  m_spareLength = 0;
  // A stale spare (from a stop between a write and its swap) is overwritten.
  const int fd = open(tmp.GetRawString(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("cannot create table file", tmp, err, text);
  m_spare.Attach(fd);
  return true;
}

// The spare is still the file under `tmp`: nobody removed, moved or
// replaced it since it was opened.
bool CCacheTableFiles::spareStillAt(const CStr& tmp) const { return sameFileAt(m_spare, tmp); }

bool CCacheTableFiles::sameFileAt(const CTavHandle& h, const CStr& path) {
  struct stat held, named;
  if (!h.IsValid() || fstat(h.m_fd, &held) != 0 || stat(path.GetRawString(), &named) != 0) {
    return false;
  }
  return held.st_nlink > 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool CCacheTableFiles::writeSpare(const CStr& record, TavTermErr& err, CStr& text) {
  const char* p = record.GetRawString();
  const size_t n = static_cast<size_t>(record.GetLength());
  for (size_t done = 0; done < n;) {
    const ssize_t w = pwrite(m_spare.m_fd, p + done, n - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Fail("cannot write table file", m_table + ".tmp", err, text);
    done += static_cast<size_t>(w);
  }
  // The readers stop at the record's end, but no old bytes stay behind it.
  if (n < m_spareLength && ftruncate(m_spare.m_fd, static_cast<off_t>(n)) != 0) {
    return Fail("cannot cut table file", m_table + ".tmp", err, text);
  }
  m_spareLength = n;
  return true;
}

bool CCacheTableFiles::save(const CStr& table, const CStr& record, TavTermErr& err, CStr& text) {
  if (m_table != table) {
    close(false);
    m_table = table;
  }
  // Nothing changed since the last save (a rewrite of unsent blocks, a
  // close right after a write): the record under the name is this one.
  if (!m_liveRecord.IsEmpty() && record == m_liveRecord &&
      static_cast<uint64_t>(record.GetLength()) == m_liveLength && sameFileAt(m_live, table)) {
    return true;
  }
  m_liveRecord.Empty();
  const CStr tmp = table + ".tmp";
  if (!m_spare.IsValid() || !spareStillAt(tmp)) {
    if (!openSpare(tmp, err, text)) return false;
  }
  if (!writeSpare(record, err, text)) {
    m_spare.Close();  // opened afresh next time
    return false;
  }
  if (!m_noExchange && renameat2(AT_FDCWD, tmp.GetRawString(), AT_FDCWD, table.GetRawString(),
                                 RENAME_EXCHANGE) == 0) {
    // The old record is now the spare.
    std::swap(m_live.m_fd, m_spare.m_fd);
    std::swap(m_liveLength, m_spareLength);
    m_liveRecord = record;
    return true;
  }
  const int nErr = errno;
  if (!m_noExchange && nErr != ENOENT) m_noExchange = true;  // the volume cannot swap names
  if (rename(tmp.GetRawString(), table.GetRawString()) != 0) {
    Fail("cannot put table file in place", table, err, text);
    m_spare.Close();
    return false;
  }
  m_live.Close();
  std::swap(m_live.m_fd, m_spare.m_fd);
  m_liveLength = m_spareLength;
  m_spareLength = 0;
  m_liveRecord = record;
  return true;
}

void CCacheTableFiles::close(bool removeSpare) {
  if (removeSpare && m_spare.IsValid() && spareStillAt(m_table + ".tmp")) {
    unlink((m_table + ".tmp").GetRawString());
  }
  m_live.Close();
  m_spare.Close();
  m_liveLength = m_spareLength = 0;
  m_liveRecord.Empty();
}
