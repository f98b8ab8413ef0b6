// cache-table-file.h: the two open files through which a cached file's
// ".table" record is saved while its cache is open.
//
// A save must leave either the old or the new record under the table's
// name whenever the process stops, and it runs on every write that adds
// unsent blocks, so it must be cheap. The record is written whole into the
// spare file "<table>.tmp" and the two names are then swapped in one step
// (`renameat2` with `RENAME_EXCHANGE`): the table's name never shows a
// half-written record. After the swap the file that held the old record is
// the spare of the next save, so a save in the steady state neither
// creates, closes nor removes a file (a removal frees the file's blocks on
// the spot, and a creation costs a journal entry): one write, a check that
// the spare still sits under its name, and the swap.
//
// Where the swap is impossible (no table yet, or a volume that cannot
// exchange names), the spare is renamed over the table as an ordinary
// rename does. Not thread-safe: the owner (`CCacheFileData`) holds its file
// lock around every call.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"

class CCacheTableFiles {
 public:
  CCacheTableFiles() = default;
  CCacheTableFiles(const CCacheTableFiles&) = delete;
  CCacheTableFiles& operator=(const CCacheTableFiles&) = delete;

  // Puts `record` under the name `table` in one step (see above). The spare
  // is checked against its name before every write, so a table or spare
  // that other code removed or moved is never swapped in: the save then
  // starts over with a new spare. False with the system's reason when the
  // record could not be written or put in place; the old record then stays
  // under `table`. A record equal to the one last put in place, whose
  // file still sits under `table`, is not written again.
  bool save(const TAV::CStringT<char>& table, const TAV::CStringT<char>& record, TavTermErr& err,
            TAV::CStringT<char>& text);
  // Closes both files. With `removeSpare` the spare is removed too, when it
  // is still the file under "<table>.tmp" (a file put there by others is
  // left alone).
  void close(bool removeSpare);
  // True while the files of `table` are held.
  bool holds(const TAV::CStringT<char>& table) const {
    return m_table == table && (m_live.IsValid() || m_spare.IsValid());
  }

 private:
  bool openSpare(const TAV::CStringT<char>& tmp, TavTermErr& err, TAV::CStringT<char>& text);
  bool spareStillAt(const TAV::CStringT<char>& tmp) const;
  static bool sameFileAt(const CTavHandle& h, const TAV::CStringT<char>& path);
  bool writeSpare(const TAV::CStringT<char>& record, TavTermErr& err, TAV::CStringT<char>& text);

  TAV::CStringT<char> m_table;       // the table path the files belong to
  CTavHandle m_live;                 // the file now under m_table (or none)
  CTavHandle m_spare;                // the file now under m_table + ".tmp" (or none)
  TAV::CStringT<char> m_liveRecord;  // what m_live holds (empty: unknown)
  uint64_t m_liveLength = 0;
  uint64_t m_spareLength = 0;
  bool m_noExchange = false;  // the volume refused a swap: plain renames from now on
};
