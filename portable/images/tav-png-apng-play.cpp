// tav-png-apng-play.cpp: the animation clock and the choice of the frame
// to show.
//
// The frame to show follows from the milliseconds since `StartAnimation`:
// the time into the current play picks the first frame whose delays, summed
// from frame 1, reach it (so an exact boundary shows the earlier frame).
// The canvas keeps the last frame composed; moving forward composes only
// the frames in between, and going back (the animation wrapped) composes
// again from frame 1, which always starts on a clear canvas.
#include "portable/images/tav-png.h"

#include <cstring>

#include "portable/sys/tav-tick.h"

void TavApngDecoder::StartAnimation() {
  m_nComposedFrame = 0;
  m_aCanvas.SetCount(static_cast<size_t>(m_nWidth) * 4 * m_nHeight);
  m_aSavedArea.RemoveAll();
  m_nStartTick = getTickCountInMilliSec();
  m_bAnimating = true;
}

bool TavApngDecoder::EnsureCanvas(TAV::CStringT<char>& sErr) {
  const size_t nBytes = static_cast<size_t>(m_nWidth) * 4 * m_nHeight;
  if (m_aCanvas.GetCount() == nBytes && nBytes != 0) return true;
  if (nBytes == 0 || !m_aCanvas.SetCount(nBytes)) {
    sErr = "not enough memory for the canvas";
    return false;
  }
  m_nComposedFrame = 0;
  return true;
}

bool TavApngDecoder::ChooseFrame(uint32_t nElapsed, uint32_t& nFrame, bool& bFinished,
                                 TAV::CStringT<char>& sErr) {
  uint32_t nPlays = 0, nInto = 0;
  if (m_nLoopDuration > 0) {
    nPlays = nElapsed / m_nLoopDuration;
    nInto = nElapsed % m_nLoopDuration;
  }
  bFinished = m_nNumPlays != 0 && nPlays >= m_nNumPlays;
  nFrame = m_nNumFrames;
  if (bFinished) return true;
  uint64_t nSum = 0;
  for (uint32_t k = 1; k <= m_nNumFrames; k++) {
    const auto* pPair = m_mapFrames.Lookup(k);
    if (pPair == nullptr) {
      sErr = "internal error (2)";
      return false;
    }
    nSum += pPair->m_value.m_nDelay;
    if (nInto <= nSum) {
      nFrame = k;
      break;
    }
  }
  return true;
}

bool TavApngDecoder::DecodeNextFrame(uint32_t* pBuffer, uint32_t& nDelay,
                                     TAV::CStringT<char>& sErr) {
  nDelay = 0;
  if (pBuffer == nullptr) {
    sErr = "NULL target buffer";
    return false;
  }
  if (!m_bAnimating || m_nNumFrames == 0) {
    // A still image: the default image, else the first frame, drawn
    // straight into the caller's buffer.
    if (m_asFrames.IsEmpty()) {
      sErr = "have nothing to display";
      return false;
    }
    if (!m_asFrames[0].IsEmpty()) return ComposeFrame(pBuffer, 0, sErr);
    if (m_asFrames.GetCount() >= 2) return ComposeFrame(pBuffer, 1, sErr);
    sErr = "default frame is empty, no animation";
    return false;
  }

  if (!EnsureCanvas(sErr)) return false;
  // The unsigned difference stays right across a wrap of the tick.
  const uint32_t nElapsed = TavTickDiff(m_nStartTick, getTickCountInMilliSec());
  uint32_t nFrame;
  bool bFinished;
  if (!ChooseFrame(nElapsed, nFrame, bFinished, sErr)) return false;
  uint32_t* pCanvas = reinterpret_cast<uint32_t*>(m_aCanvas.GetData());
  if (nFrame != m_nComposedFrame) {
    if (nFrame < m_nComposedFrame) m_nComposedFrame = 0;
    for (uint32_t k = m_nComposedFrame + 1; k <= nFrame; k++) {
      if (!ComposeFrame(pCanvas, k, sErr)) return false;
      m_nComposedFrame = k;
    }
  }
  std::memcpy(pBuffer, pCanvas, m_aCanvas.GetCount());
  if (bFinished) {
    nDelay = 0xFFFFFFFF;
  } else {
    nDelay = m_mapFrames.Lookup(nFrame)->m_value.m_nDelay;
  }
  return true;
}

bool TavApngDecoder::DecodeBenchmark(uint32_t* pBuffer, TAV::CStringT<char>& sErr) {
  if (pBuffer == nullptr) {
    sErr = "NULL target buffer";
    return false;
  }
  if (!EnsureCanvas(sErr)) return false;
  uint32_t* pCanvas = reinterpret_cast<uint32_t*>(m_aCanvas.GetData());
  for (int nPass = 0; nPass < 1000; nPass++) {
    for (uint32_t k = 1; k <= m_nNumFrames; k++) {
      if (!ComposeFrame(pCanvas, k, sErr)) return false;
      m_nComposedFrame = k;
      std::memcpy(pBuffer, pCanvas, m_aCanvas.GetCount());
    }
  }
  return true;
}
