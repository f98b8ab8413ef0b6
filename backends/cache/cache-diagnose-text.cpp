// cache-diagnose-text.cpp: the text a diagnostics record renders (the
// layout is described at `CQztpDiagnose::updateDiagnose`). Each list is
// padded with empty lines to 4, 9, 14, ... lines, so that a viewer that
// shows the text sees it change size only in steps of five lines rather
// than with every request that comes and goes.
#include "backends/cache/cache-diagnose.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr uint64_t kBlockSize = 32768;  // the cache's block

// Appends the empty lines that follow `nEntries` entry lines of a list.
void AppendFilling(CStr& sText, uint64_t nEntries) {
  for (uint64_t i = 5 - (nEntries + 1) % 5; i > 0; i--) sText += "\r\n";
}

// Appends every path of `paths`, one per line, and the filling after them.
void AppendPaths(CStr& sText, const TAV::CTavList<CStr>& paths) {
  for (__POSITION* pos = paths.GetHeadPosition(); pos != nullptr;) {
    sText += paths.GetNext(pos);
    sText += "\r\n";
  }
  AppendFilling(sText, paths.GetCount());
}

}  // namespace

CStr CQztpDiagnose::formatRate(uint64_t nValue) {
  const float v = static_cast<float>(nValue) / 1000.0f;
  CStr sText;
  if (v > 1048576.0f) {
    sText.Format("%.2f mb", v / 1048576.0f);
  } else if (v > 1024.0f) {
    sText.Format("%.2f kb", v / 1024.0f);
  } else {
    sText.Format("%.2f b", v);
  }
  return sText;
}

CStr CQztpDiagnose::OpenFilesSection() {
  CStr sText;
  for (__POSITION* pos = m_openFiles.GetHeadPosition(); pos != nullptr;) {
    const CStr& sPath = m_openFiles.GetNextKey(pos);
    const SDiagnoseFileData& data = FileData(sPath);
    const auto nAhead = static_cast<unsigned long long>(data.m_aheadBlocks) * kBlockSize;
    CStr sLine;
    if (data.m_usedBlocks == 0 && data.m_unusedBlocks == 0) {
      sLine.Format("%s; ahead_size %llu\r\n", sPath.GetRawString(), nAhead);
    } else {
      sLine.Format("%s; ahead_size %llu, used_blk = %llu, unused_blk = %llu\r\n",
                   sPath.GetRawString(), nAhead, static_cast<unsigned long long>(data.m_usedBlocks),
                   static_cast<unsigned long long>(data.m_unusedBlocks));
    }
    sText += sLine;
  }
  AppendFilling(sText, m_openFiles.GetCount());
  return sText;
}

CStr CQztpDiagnose::CommandSection() const {
  CStr sText;
  for (__POSITION* pos = m_commands.GetHeadPosition(); pos != nullptr;) {
    sText += m_commands.GetNextValue(pos);
    sText += "\r\n";
  }
  AppendFilling(sText, m_commands.GetCount());
  return sText;
}

CStr CQztpDiagnose::ReadAheadSection() const {
  CStr sText;
  if (m_readAheadDisabled) {
    sText = "disabled\r\n";
    AppendFilling(sText, 0);
    return sText;
  }
  // The pings print as the 32-bit integers they are in practice; a value
  // of all ones (not measured) shows as -1.
  sText.Format(
      "total read aheads: %i\r\nping = %i limitPing = %i increasePing = %i rate = %s/s\r\n",
      m_readAheadCount, static_cast<int>(m_readAheadPing), static_cast<int>(m_limitPing),
      static_cast<int>(m_increasePing), formatRate(m_readAheadRate).GetRawString());
  sText.AppendFormat("OnTheWay = %s OnTheWayLimit = %s\r\n",
                     formatRate(m_onTheWay * 1000).GetRawString(),
                     formatRate(m_onTheWayLimit * 1000).GetRawString());
  AppendPaths(sText, m_readAheadsOnTheWay);
  return sText;
}

CStr CQztpDiagnose::WriteBehindSection() const {
  CStr sText;
  sText.Format("total write behinds: %i\r\n", m_writeBehindCount);
  AppendPaths(sText, m_writeBehindsOnTheWay);
  return sText;
}

void CQztpDiagnose::updateDiagnoseText(CStr& sText) {
  if (m_cacheDisabled) {
    sText = "cache disabled";
    SetChanged();
    return;
  }
  CStr sSleep;
  if (!m_sleepText.IsEmpty()) sSleep = "Sleep:\r\n" + m_sleepText + "\r\n\r\n";
  CStr sDisk;
  if (m_diskCacheDisabled) {
    sDisk = "disk cache disabled";
  } else {
    sDisk.Format("Disk cache busy: %llu MB", static_cast<unsigned long long>(m_sizeBusy / 1048576));
  }
  const float fNet = static_cast<float>(m_netSpeed) / 1000000.0f;
  CStr sSpeed;
  if (m_diskCacheOff) {
    sSpeed.Format("disk cache disable, network speed %.2fMB/sec", fNet);
  } else {
    sSpeed.Format("disk speed %.2fMB/sec, network speed %.2fMB/sec",
                  static_cast<float>(m_diskSpeed) / 1000000.0f, fNet);
  }
  sText = sSleep + "Open files:\r\n" + OpenFilesSection() + "\r\nIn Command List:\r\n" +
          CommandSection() + "\r\nRead ahead on the way:\r\n" + ReadAheadSection() +
          "\r\nWrite behind on the way:\r\n" + WriteBehindSection() + "\r\n" + m_cleanupText +
          "\r\n" + sDisk + "\r\n" + sSpeed;
  if (!m_infoText.IsEmpty()) sText += "\r\n\r\nInfo:\r\n" + m_infoText;
}
