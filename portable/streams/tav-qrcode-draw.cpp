// tav-qrcode-draw.cpp: building one QR symbol: the function patterns, the
// format and version areas, the zigzag placement of the codewords, the
// eight masks and the penalty score that chooses among them.
#include "portable/streams/tav-qrcode.h"

namespace {

constexpr int PENALTY_N1 = 3;
constexpr int PENALTY_N2 = 3;
constexpr int PENALTY_N3 = 40;
constexpr int PENALTY_N4 = 10;

bool GetBit(long x, int i) { return ((x >> i) & 1) != 0; }

void MakeGrid(TAV::CTavArray<TAV::CTavArray<bool>>& grid, int nSize) {
  grid.SetCount(nSize);
  for (int y = 0; y < nSize; ++y) {
    grid[y].SetCount(nSize);
    for (int x = 0; x < nSize; ++x) grid[y][x] = false;
  }
}

}  // namespace

CQrCode::CQrCode(int nVersion, const CQrEcl& ecl,
                 const TAV::CTavArray<unsigned char>& dataCodewords)
    : m_version(nVersion), m_ecl(ecl), m_size(nVersion * 4 + 17) {
  TAV_ASSERT(nVersion >= 1 && nVersion <= 40);
  MakeGrid(m_modules, m_size);
  MakeGrid(m_isFunction, m_size);
  DrawFunctionPatterns();
  TAV::CTavArray<unsigned char> allCodewords;
  AppendErrorCorrection(dataCodewords, allCodewords);
  DrawCodewords(allCodewords);
  HandleConstructorMasking();
}

bool CQrCode::GetModule(int x, int y) const {
  return x >= 0 && x < m_size && y >= 0 && y < m_size && m_modules[y][x];
}

void CQrCode::SetFunctionModule(int x, int y, bool bDark) {
  m_modules[y][x] = bDark;
  m_isFunction[y][x] = true;
}

void CQrCode::DrawFunctionPatterns() {
  for (int i = 0; i < m_size; ++i) {
    SetFunctionModule(6, i, i % 2 == 0);
    SetFunctionModule(i, 6, i % 2 == 0);
  }
  DrawFinderPattern(3, 3);
  DrawFinderPattern(m_size - 4, 3);
  DrawFinderPattern(3, m_size - 4);
  TAV::CTavArray<int> pos;
  GetAlignmentPatternPositions(m_version, pos);
  const int n = pos.GetSize();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const bool bCorner = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
      if (!bCorner) DrawAlignmentPattern(pos[i], pos[j]);
    }
  }
  DrawFormatBits(0);  // placeholder until the mask is chosen
  DrawVersion();
}

void CQrCode::DrawFinderPattern(int x, int y) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const int ax = dx < 0 ? -dx : dx;
      const int ay = dy < 0 ? -dy : dy;
      const int dist = ax > ay ? ax : ay;
      const int xx = x + dx, yy = y + dy;
      if (xx >= 0 && xx < m_size && yy >= 0 && yy < m_size)
        SetFunctionModule(xx, yy, dist != 2 && dist != 4);
    }
  }
}

void CQrCode::DrawAlignmentPattern(int x, int y) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int ax = dx < 0 ? -dx : dx;
      const int ay = dy < 0 ? -dy : dy;
      SetFunctionModule(x + dx, y + dy, (ax > ay ? ax : ay) != 1);
    }
  }
}

void CQrCode::DrawFormatBits(int nMask) {
  TAV_ASSERT(nMask >= 0 && nMask <= 7);
  const int data = m_ecl.GetFormatBits() << 3 | nMask;
  int rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  const int bits = (data << 10 | rem) ^ 0x5412;
  // The copy around the top-left finder.
  for (int i = 0; i <= 5; ++i) SetFunctionModule(8, i, GetBit(bits, i));
  SetFunctionModule(8, 7, GetBit(bits, 6));
  SetFunctionModule(8, 8, GetBit(bits, 7));
  SetFunctionModule(7, 8, GetBit(bits, 8));
  for (int i = 9; i < 15; ++i) SetFunctionModule(14 - i, 8, GetBit(bits, i));
  // The copy split between the other two finders.
  for (int i = 0; i < 8; ++i) SetFunctionModule(m_size - 1 - i, 8, GetBit(bits, i));
  for (int i = 8; i < 15; ++i) SetFunctionModule(8, m_size - 15 + i, GetBit(bits, i));
  SetFunctionModule(8, m_size - 8, true);  // the dark module
}

void CQrCode::DrawVersion() {
  if (m_version < 7) return;
  int rem = m_version;
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  const long bits = static_cast<long>(m_version) << 12 | rem;
  for (int i = 0; i < 18; ++i) {
    const bool bit = GetBit(bits, i);
    const int a = m_size - 11 + i % 3, b = i / 3;
    SetFunctionModule(a, b, bit);
    SetFunctionModule(b, a, bit);
  }
}

void CQrCode::DrawCodewords(const TAV::CTavArray<unsigned char>& data) {
  TAV_ASSERT(data.GetSize() == GetNumRawDataModules(m_version) / 8);
  size_t i = 0;  // bit index into the data
  for (int right = m_size - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    for (int vert = 0; vert < m_size; ++vert) {
      for (int j = 0; j < 2; ++j) {
        const int x = right - j;
        const bool bUpward = ((right + 1) & 2) == 0;
        const int y = bUpward ? m_size - 1 - vert : vert;
        if (!m_isFunction[y][x] && i < data.GetCount() * 8) {
          m_modules[y][x] = GetBit(data[i >> 3], 7 - static_cast<int>(i & 7));
          ++i;
        }
        // Remainder bits stay light (false).
      }
    }
  }
  TAV_ASSERT(i == data.GetCount() * 8);
}

void CQrCode::ApplyMask(int nMask) {
  TAV_ASSERT(nMask >= 0 && nMask <= 7);
  for (int y = 0; y < m_size; ++y) {
    for (int x = 0; x < m_size; ++x) {
      bool bInvert = false;
      switch (nMask) {
        case 0:
          bInvert = (x + y) % 2 == 0;
          break;
        case 1:
          bInvert = y % 2 == 0;
          break;
        case 2:
          bInvert = x % 3 == 0;
          break;
        case 3:
          bInvert = (x + y) % 3 == 0;
          break;
        case 4:
          bInvert = (x / 3 + y / 2) % 2 == 0;
          break;
        case 5:
          bInvert = x * y % 2 + x * y % 3 == 0;
          break;
        case 6:
          bInvert = (x * y % 2 + x * y % 3) % 2 == 0;
          break;
        default:
          bInvert = ((x + y) % 2 + x * y % 3) % 2 == 0;
          break;
      }
      if (bInvert && !m_isFunction[y][x]) m_modules[y][x] = !m_modules[y][x];
    }
  }
}

void CQrCode::HandleConstructorMasking() {
  long nBest = -1;
  int nBestMask = 0;
  for (int i = 0; i < 8; ++i) {
    DrawFormatBits(i);
    ApplyMask(i);
    const long nPenalty = GetPenaltyScore();
    if (nBest == -1 || nPenalty < nBest) {
      nBest = nPenalty;
      nBestMask = i;
    }
    ApplyMask(i);  // undoes it
  }
  m_mask = nBestMask;
  DrawFormatBits(m_mask);
  ApplyMask(m_mask);
}

namespace {

// The score of one line (a row, or a column when `bColumn`) for the runs
// and the finder-like patterns.
long LinePenalty(const CQrCode& qr, int nLine, bool bColumn) {
  long result = 0;
  bool bRunColor = false;
  int nRun = 0;
  int nHistory = 0;  // the last 11 modules, newest lowest
  for (int i = 0; i < qr.m_size; ++i) {
    const bool bDark = bColumn ? qr.m_modules[i][nLine] : qr.m_modules[nLine][i];
    if (i == 0 || bDark != bRunColor) {
      bRunColor = bDark;
      nRun = 1;
    } else if (++nRun == 5) {
      result += PENALTY_N1;
    } else if (nRun > 5) {
      ++result;
    }
    nHistory = ((nHistory << 1) & 0x7FF) | (bDark ? 1 : 0);
    if (i >= 10 && (nHistory == 0x05D || nHistory == 0x5D0)) result += PENALTY_N3;
  }
  return result;
}

}  // namespace

long CQrCode::GetPenaltyScore() const {
  long result = 0;
  for (int i = 0; i < m_size; ++i)
    result += LinePenalty(*this, i, false) + LinePenalty(*this, i, true);
  for (int y = 0; y + 1 < m_size; ++y) {
    for (int x = 0; x + 1 < m_size; ++x) {
      const bool c = m_modules[y][x];
      if (c == m_modules[y][x + 1] && c == m_modules[y + 1][x] && c == m_modules[y + 1][x + 1])
        result += PENALTY_N2;
    }
  }
  long nDark = 0;
  for (int y = 0; y < m_size; ++y)
    for (int x = 0; x < m_size; ++x)
      if (m_modules[y][x]) ++nDark;
  const long nTotal = static_cast<long>(m_size) * m_size;
  int k = 0;
  while (!((9 - k) * nTotal <= 20 * nDark && 20 * nDark <= (11 + k) * nTotal)) ++k;
  result += PENALTY_N4 * k;
  return result;
}
