// png-test-support.cpp: hand-made chunks, the Python oracles and the
// pixel comparisons of the image tests.
#include "portable/images/tests/png-test-support.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "testsupport/peer-process.h"

namespace imgtest {

// The fixed eight bytes that open a PNG. Chunks are appended straight after them, so the first
// chunk starts at offset 8.
std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

// PNG stores its integers with the most significant byte first, whatever the byte order of the
// machine. Shifting and then narrowing to char keeps the low byte of each result: 13 becomes 00 00
// 00 0D.
std::string Be32(uint32_t n) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(n >> 24);
  s[1] = static_cast<char>(n >> 16);
  s[2] = static_cast<char>(n >> 8);
  s[3] = static_cast<char>(n);
  return s;
}

// The two-byte form, used for the delay fraction of a frame: 20 becomes 00 14.
std::string Be16(uint16_t n) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(n >> 8);
  s[1] = static_cast<char>(n);
  return s;
}

// Builds a whole chunk: length, type, data, CRC. The type must be exactly four characters, which
// is not checked here; another length would shift all that follows it.
std::string Chunk(const std::string& sType, const std::string& sData) {
  // Type and data are joined first because the CRC covers both.
  const std::string sBody = sType + sData;
  const uLong nCrc =
      crc32(0, reinterpret_cast<const Bytef*>(sBody.data()), static_cast<uInt>(sBody.size()));
  // The length counts the data alone, without type or CRC. A chunk with no data, such as IEND,
  // therefore says 0 and still takes 12 bytes.
  return Be32(static_cast<uint32_t>(sData.size())) + sBody + Be32(static_cast<uint32_t>(nCrc));
}

// The header data is always 13 bytes, which makes the chunk 25 bytes long. Nothing is checked, so
// tests can build headers that a decoder has to refuse, such as one for 8193 x 8193 pixels.
std::string Ihdr(uint32_t nWidth, uint32_t nHeight, int nDepth, int nColourType, int nInterlace) {
  std::string s = Be32(nWidth) + Be32(nHeight);
  s += static_cast<char>(nDepth);
  s += static_cast<char>(nColourType);
  // The compression and filter methods, for which PNG defines only the value 0.
  s += std::string(2, '\0');
  s += static_cast<char>(nInterlace);
  return Chunk("IHDR", s);
}

// The animation header. It has to agree with the frames that the caller adds, as nothing here
// counts them; a play count of 0 means an endless loop.
std::string Actl(uint32_t nFrames, uint32_t nPlays) {
  return Chunk("acTL", Be32(nFrames) + Be32(nPlays));
}

// The control chunk of one frame, 26 bytes of data: five 32-bit numbers, two 16-bit ones and two
// single bytes. The size comes before the position, and the delay is a fraction of a second, so 1
// over 20 is 50 milliseconds.
std::string Fctl(uint32_t nSeq, uint32_t nWidth, uint32_t nHeight, uint32_t nX, uint32_t nY,
                 uint16_t nDelayNum, uint16_t nDelayDen, int nDispose, int nBlend) {
  std::string s = Be32(nSeq) + Be32(nWidth) + Be32(nHeight) + Be32(nX) + Be32(nY) +
                  Be16(nDelayNum) + Be16(nDelayDen);
  // Dispose comes before blend. Both are single bytes, so a swap would still give a well-formed
  // chunk that describes another operation.
  s += static_cast<char>(nDispose);
  s += static_cast<char>(nBlend);
  return Chunk("fcTL", s);
}

// Frame data after the first image. The sequence number stands in front of the compressed bytes
// and shares one count with the fcTL chunks, which the caller keeps: with the first frame in IDAT
// the numbers run fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
std::string Fdat(uint32_t nSeq, const std::string& sCompressed) {
  return Chunk("fdAT", Be32(nSeq) + sCompressed);
}

std::string Iend() { return Chunk("IEND", ""); }

// Compresses a complete block of rows in one call. The input must already carry the filter byte at
// the start of each row, since zlib knows nothing of images.
std::string Zlib(const std::string& sRaw) {
  // The worst-case size for this input, so that the output buffer is large enough even for data
  // that does not shrink.
  uLongf nLen = compressBound(static_cast<uLong>(sRaw.size()));
  std::string s(nLen, '\0');
  // nLen goes in as the room available and comes back as the number of bytes written.
  compress(reinterpret_cast<Bytef*>(s.data()), &nLen, reinterpret_cast<const Bytef*>(sRaw.data()),
           static_cast<uLong>(sRaw.size()));
  // Drops the unused tail, which would otherwise become part of the chunk data.
  s.resize(nLen);
  return s;
}

// Lays pixels out as 8-bit RGBA rows, ready for Zlib. nWidth must not be 0 when there are pixels,
// and the pixel count should be a multiple of it, as a last row that is too short is not filled
// up. Two pixels at width 1 give two rows of 5 bytes, 10 in all.
std::string RgbaRows(const std::vector<uint32_t>& aPixels, uint32_t nWidth) {
  std::string s;
  for (size_t i = 0; i < aPixels.size(); i++) {
    // The first pixel of a row is preceded by filter type 0, meaning that the bytes are stored
    // unfiltered.
    if (i % nWidth == 0) s += '\0';
    const uint32_t p = aPixels[i];  // 0xRRGGBBAA
    // Writes red first and alpha last by shifting, so the result does not depend on the byte order
    // of the machine.
    s += static_cast<char>(p >> 24);
    s += static_cast<char>(p >> 16);
    s += static_cast<char>(p >> 8);
    s += static_cast<char>(p);
  }
  return s;
}

// Starts the interpreter and imports the module, so a Python installation without the library
// counts as not having it.
bool HavePil() { return zemo::test::RunToEnd({"/usr/bin/python3", "-c", "import PIL.Image"}); }

bool HaveApngasm() { return zemo::test::HaveProgram("/usr/bin/apngasm"); }

// Runs a script given as text, with no script file. With -c the first entry of sys.argv is the
// option itself, so args begin at sys.argv[1], where both scripts look for their output directory.
// They print a traceback to standard output and exit with 1 on an exception, which is why the
// tests show sOutFile when this fails.
bool RunPython(const std::string& sScript, const std::vector<std::string>& args,
               const std::string& sOutFile) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", sScript};
  // The arguments must come after the script text, since Python hands on to the script whatever
  // follows it.
  argv.insert(argv.end(), args.begin(), args.end());
  return zemo::test::RunToEnd(argv, sOutFile);
}

// Parses the lists the scripts write: a name, then whole numbers, separated by blanks. "pil-L 13 7
// 24 1" gives the name pil-L and the fields 13, 7, 24, 1. The number of fields is not checked, so
// callers index them according to the script that wrote the list.
std::vector<CaseLine> ReadCases(const std::string& sText) {
  std::vector<CaseLine> lines;
  std::istringstream in(sText);
  std::string sLine;
  while (std::getline(in, sLine)) {
    // Each line gets its own stream, so the failed read that ends its numbers does not stop the
    // outer loop.
    std::istringstream fields(sLine);
    CaseLine line;
    // An empty or blank line has no name and is skipped.
    if (!(fields >> line.sName)) continue;
    long n;
    while (fields >> n) line.aFields.push_back(n);
    lines.push_back(line);
  }
  return lines;
}

// Compares the animated decoder's output, words of ARGB with the colour multiplied by alpha, with
// the library's plain RGBA bytes. Both run from the top row down. Returns "" when equal, otherwise
// a text about the first pixel that differs, so that a test can expect "" and show the reason on
// failure.
std::string ComparePremultiplied(const uint32_t* pWords, const std::string& sRgba, uint32_t nWidth,
                                 uint32_t nHeight, int nTolerance) {
  // Checked before any pixel is read, because the loop takes 4 bytes per pixel from sRgba without
  // further tests. pWords carries no length; the caller must supply nWidth * nHeight words.
  if (sRgba.size() != static_cast<size_t>(nWidth) * nHeight * 4) {
    return "expected " + std::to_string(sRgba.size()) + " bytes of RGBA";
  }
  for (uint32_t i = 0; i < nWidth * nHeight; i++) {
    const unsigned char* e = reinterpret_cast<const unsigned char*>(sRgba.data()) + i * 4;
    const int a = e[3];
    // Multiplies the reference colour by alpha with division rounding down: 200 at alpha 128
    // becomes 25600 / 255 = 100. At alpha 0 all colours become 0, so a colour hidden under full
    // transparency plays no part.
    const int want[4] = {a, e[0] * a / 255, e[1] * a / 255, e[2] * a / 255};  // A R G B
    const uint32_t w = pWords[i];
    // Takes the word apart by shifts into the order of want, so both arrays can be compared by
    // index.
    const int got[4] = {static_cast<int>(w >> 24), static_cast<int>((w >> 16) & 255),
                        static_cast<int>((w >> 8) & 255), static_cast<int>(w & 255)};
    for (int c = 0; c < 4; c++) {
      // The tolerance applies to each channel separately, alpha included. Still images are
      // compared with 0; the animation tests pass 1, which lets a channel differ by one step of
      // rounding.
      if (std::abs(got[c] - want[c]) > nTolerance) {
        char buf[160];
        // The position is worked out from the running index: with a width of 13, index 30 is
        // column 4 of row 2. The plain RGBA is printed too, because the multiplied value alone
        // does not show the colour it came from.
        std::snprintf(buf, sizeof(buf),
                      "pixel (%u,%u): got ARGB %02x%02x%02x%02x, want %02x%02x%02x%02x (from RGBA "
                      "%02x%02x%02x%02x)",
                      i % nWidth, i / nWidth, got[0], got[1], got[2], got[3], want[0], want[1],
                      want[2], want[3], e[0], e[1], e[2], e[3]);
        return buf;
      }
    }
  }
  return "";
}

// Writes 21 images of 13 x 7 with their RGBA, and last cases.txt: name, width, height, expected
// bitmap bits, and whether the animated decoder takes the image. At one bit a row fills 13 bits,
// so its last byte is part padding. raw_png changes the filter type with each row (i % 5), so 7
// rows use all five. Images that the library opens in an integer mode are reduced with v >> 8
// instead of convert. The raw string passes Python's backslashes on unchanged.
const char kPngSetScript[] = R"PY(import sys, os, struct, zlib, traceback
try:
    from PIL import Image
    out = sys.argv[1]
    W, H = 13, 7
    lines = []

    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)

    def filt(ftype, row, prior, bpp):
        res = bytearray([ftype])
        for i in range(len(row)):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if ftype == 0: p = 0
            elif ftype == 1: p = a
            elif ftype == 2: p = b
            elif ftype == 3: p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            res.append((row[i] - p) & 255)
        return bytes(res)

    def pack(samples, depth):
        if depth == 16: return b''.join(struct.pack('>H', v) for v in samples)
        if depth == 8: return bytes(samples)
        b = bytearray(); acc = 0; n = 0
        for v in samples:
            acc = (acc << depth) | v; n += depth
            if n == 8: b.append(acc); acc = 0; n = 0
        if n: b.append(acc << (8 - n))
        return bytes(b)

    ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]

    def raw_png(name, depth, ctype, px, plte=None, trns=None, interlace=False):
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
        bpp = max(1, depth * channels // 8)
        def scan(xs, ys):
            data = b''; prior = None
            for i, y in enumerate(ys):
                row = pack([s for x in xs for s in px(x, y)], depth)
                if prior is None: prior = bytes(len(row))
                data += filt(i % 5, row, prior, bpp); prior = row
            return data
        if not interlace:
            data = scan(range(W), range(H))
        else:
            data = b''
            for x0, y0, dx, dy in ADAM7:
                xs, ys = range(x0, W, dx), range(y0, H, dy)
                if len(xs) and len(ys): data += scan(xs, ys)
        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, depth, ctype, 0, 0, 1 if interlace else 0))
        if plte: png += chunk(b'PLTE', plte)
        if trns is not None: png += chunk(b'tRNS', trns)
        png += chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b'')
        open(os.path.join(out, name + '.png'), 'wb').write(png)

    def v8(x, y, c=0): return ((x * 37 + y * 91 + c * 53) ^ (x * y * 13)) & 255
    def v16(x, y, c=0): return (v8(x, y, c) << 8) | ((v8(x, y, c) * 7 + 3) & 255)

    def pil(name, im, **kw):
        im.save(os.path.join(out, name + '.png'), **kw)

    def fill(mode, f, size=(W, H)):
        im = Image.new(mode, size)
        im.putdata([f(x, y) for y in range(size[1]) for x in range(size[0])])
        return im

    cases = []  # name, bpp, takes
    pil('pil-1', fill('1', lambda x, y: 255 * (v8(x, y) & 1))); cases.append(('pil-1', 24, 0))
    pil('pil-L', fill('L', v8)); cases.append(('pil-L', 24, 1))
    pil('pil-L-trns', fill('L', v8), transparency=v8(0, 0)); cases.append(('pil-L-trns', 32, 1))
    pil('pil-LA', fill('LA', lambda x, y: (v8(x, y), v8(x, y, 3)))); cases.append(('pil-LA', 32, 0))
    pil('pil-RGB', fill('RGB', lambda x, y: (v8(x, y), v8(x, y, 1), v8(x, y, 2)))); cases.append(('pil-RGB', 24, 1))
    rgb0 = (v8(0, 0), v8(0, 0, 1), v8(0, 0, 2))
    pil('pil-RGB-trns', fill('RGB', lambda x, y: (v8(x, y), v8(x, y, 1), v8(x, y, 2))), transparency=rgb0); cases.append(('pil-RGB-trns', 32, 1))
    pil('pil-RGBA', fill('RGBA', lambda x, y: (v8(x, y), v8(x, y, 1), v8(x, y, 2), v8(x, y, 3)))); cases.append(('pil-RGBA', 32, 1))
    for bits in (1, 2, 4, 8):
        n = 1 << bits
        im = fill('L', lambda x, y: v8(x, y) % n)
        im = im.convert('P')
        im.putpalette([c for i in range(n) for c in ((i * 77) & 255, (i * 151) & 255, (i * 33 + 9) & 255)])
        im.putdata([v8(x, y) % n for y in range(H) for x in range(W)])
        pil('pil-P%d' % bits, im, bits=bits); cases.append(('pil-P%d' % bits, 24, 1 if bits == 8 else 0))
        if bits == 8:
            pil('pil-P8-trns', im, transparency=bytes((i * 29) & 255 for i in range(200))); cases.append(('pil-P8-trns', 32, 1))
    raw_png('raw-grey2', 2, 0, lambda x, y: [v8(x, y) & 3]); cases.append(('raw-grey2', 24, 0))
    raw_png('raw-grey4', 4, 0, lambda x, y: [v8(x, y) & 15]); cases.append(('raw-grey4', 24, 0))
    raw_png('raw-grey16', 16, 0, lambda x, y: [v16(x, y)]); cases.append(('raw-grey16', 24, 1))
    raw_png('raw-ga16', 16, 4, lambda x, y: [v16(x, y), v16(x, y, 3)]); cases.append(('raw-ga16', 32, 0))
    raw_png('raw-rgb16', 16, 2, lambda x, y: [v16(x, y, c) for c in range(3)]); cases.append(('raw-rgb16', 24, 1))
    raw_png('raw-rgba16', 16, 6, lambda x, y: [v16(x, y, c) for c in range(4)]); cases.append(('raw-rgba16', 32, 1))
    raw_png('raw-rgba8', 8, 6, lambda x, y: [v8(x, y, c) for c in range(4)]); cases.append(('raw-rgba8', 32, 1))
    raw_png('raw-rgb8-adam7', 8, 2, lambda x, y: [v8(x, y, c) for c in range(3)], interlace=True); cases.append(('raw-rgb8-adam7', 24, 0))
    pal = bytes(c for i in range(40) for c in ((i * 5) & 255, (i * 90) & 255, (255 - i * 3) & 255))
    raw_png('raw-pal8-trns', 8, 3, lambda x, y: [v8(x, y) % 40], plte=pal, trns=bytes([0, 128, 255, 7])); cases.append(('raw-pal8-trns', 32, 1))

    for name, bpp, takes in cases:
        path = os.path.join(out, name + '.png')
        im = Image.open(path); im.load()
        if im.mode in ('I', 'I;16', 'I;16B'):
            rgba = bytes(b for v in im.getdata() for b in (v >> 8, v >> 8, v >> 8, 255))
        else:
            rgba = im.convert('RGBA').tobytes()
        open(os.path.join(out, name + '.rgba'), 'wb').write(rgba)
        lines.append('%s %d %d %d %d' % (name, W, H, bpp, takes))
    open(os.path.join(out, 'cases.txt'), 'w').write('\n'.join(lines) + '\n')
except Exception:
    traceback.print_exc(file=sys.stdout)
    sys.exit(1)
)PY";

// Writes seven animations of 24 x 16 and last apngs.txt: name, width, height, number of reference
// frames, and 1 if the first of them is a default image outside the animation. In that case the
// decoder should count one frame fewer. References are numbered from 0. The hand-made files run
// their delays from 1/20 to 5/20 of a second. Their reference canvas undoes the previous frame
// before saving what lies under the next, which two restoring frames in a row depend on. At 16
// bits v * 257 repeats the byte, so 128 becomes 0x8080.
const char kApngSetScript[] = R"PY(import sys, os, struct, zlib, subprocess, traceback
try:
    from PIL import Image, ImageDraw
    out = sys.argv[1]
    W, H = 24, 16
    lines = []

    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)

    def frames(mode):
        res = []
        for i in range(4):
            im = Image.new('RGBA', (W, H), (0, 0, 0, 0) if mode == 'RGBA' else (20, 200, 90, 255))
            d = ImageDraw.Draw(im)
            d.rectangle([i * 3, 2, i * 3 + 8, 10], fill=(255, 40 * i, 0, 255))
            d.rectangle([12, i, 20, i + 5], fill=(0, 60 * i, 255, 128 if mode == 'RGBA' else 255))
            d.point([(x, (x * 5 + i) % H) for x in range(W)], fill=(250, 250, 250, 255))
            res.append(im.convert(mode) if mode != 'RGBA' else im)
        return res

    # An apngasm animation; its reference frames are the frames it was made
    # of (apngasm is lossless), as the library decodes them. With "-f" the
    # first frame becomes a default image outside the animation.
    def asm(name, mode, *opts):
        paths = []
        for i, im in enumerate(frames(mode)):
            p = os.path.join(out, '%s-f%d.png' % (name, i)); im.save(p); paths.append(p)
            open(os.path.join(out, '%s.%d.rgba' % (name, i)), 'wb').write(Image.open(p).convert('RGBA').tobytes())
        subprocess.run(['apngasm', os.path.join(out, name + '.apng')] + paths + ['1', '10'] + list(opts),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines.append('%s %d %d %d %d' % (name, W, H, len(paths), 1 if '-f' in opts else 0))

    asm('asm-rgba', 'RGBA', '-kc')
    asm('asm-optimised', 'RGBA')
    asm('asm-rgb', 'RGB', '-kc')
    asm('asm-grey', 'L', '-kc')
    asm('asm-separate', 'RGBA', '-kc', '-f', '-l2')

    # Explicit operations: two frames in a row that restore what lay under
    # them, blending over and replacing, clearing, and every filter type.
    def filt(ftype, row, prior, bpp):
        res = bytearray([ftype])
        for i in range(len(row)):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if ftype == 0: p = 0
            elif ftype == 1: p = a
            elif ftype == 2: p = b
            elif ftype == 3: p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            res.append((row[i] - p) & 255)
        return bytes(res)

    def scan(w, h, px, depth):
        data = b''; prior = None
        for y in range(h):
            samples = [s for x in range(w) for s in px(x, y)]
            row = bytes(samples) if depth == 8 else b''.join(struct.pack('>H', v * 257) for v in samples)
            if prior is None: prior = bytes(len(row))
            data += filt(y % 5, row, prior, 4 * depth // 8); prior = row
        return zlib.compress(data)

    def hand(name, depth):
        # (x, y, w, h, dispose, blend, pixel function)
        def bg(x, y): return (200, 30 + 9 * x, 10 * y, 255)
        def half(x, y): return (10, 220, 40, 128) if (x + y) % 3 else (250, 250, 0, 0)
        def holes(x, y): return (30, 40, 230, 255) if (x * y) % 4 else (0, 0, 0, 0)
        def corner(x, y): return (90, 90, 90, 77 * (x + y) % 256)
        def sparse(x, y): return (255, 255, 255, 255) if (x * 7 + y * 3) % 11 == 0 else (0, 0, 0, 0)
        frames_ops = [(0, 0, W, H, 0, 0, bg), (4, 3, 6, 5, 2, 1, half), (2, 2, 8, 6, 2, 1, holes),
                (0, 0, 3, 3, 1, 0, corner), (0, 0, W, H, 0, 1, sparse)]
        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, depth, 6, 0, 0, 0))
        png += chunk(b'acTL', struct.pack('>II', len(frames_ops), 0))
        seq = 0
        for i, (x, y, w, h, dispose, blend, px) in enumerate(frames_ops):
            png += chunk(b'fcTL', struct.pack('>IIIIIHHBB', seq, w, h, x, y, i + 1, 20, dispose, blend)); seq += 1
            data = scan(w, h, px, depth)
            if i == 0:
                png += chunk(b'IDAT', data)
            else:
                png += chunk(b'fdAT', struct.pack('>I', seq) + data); seq += 1
        png += chunk(b'IEND', b'')
        open(os.path.join(out, name + '.apng'), 'wb').write(png)
        # The reference: the same operations with the library's Porter-Duff
        # compositing (its own APNG reader blends alpha like a colour).
        canvas = Image.new('RGBA', (W, H), (0, 0, 0, 0))
        prev = None
        for k, (x, y, w, h, dispose, blend, px) in enumerate(frames_ops):
            if prev is not None:
                if prev[0] == 1: canvas.paste((0, 0, 0, 0), prev[1])
                elif prev[0] == 2: canvas.paste(prev[2], prev[1][:2])
            box = (x, y, x + w, y + h)
            saved = canvas.crop(box) if dispose == 2 else None
            fr = Image.new('RGBA', (w, h))
            fr.putdata([tuple(px(i, j)) for j in range(h) for i in range(w)])
            if blend == 0: canvas.paste(fr, (x, y))
            else: canvas.alpha_composite(fr, (x, y))
            open(os.path.join(out, '%s.%d.rgba' % (name, k)), 'wb').write(canvas.tobytes())
            prev = (dispose, box, saved)
        lines.append('%s %d %d %d 0' % (name, W, H, len(frames_ops)))

    hand('hand-ops', 8)
    hand('hand-ops-16', 16)

    open(os.path.join(out, 'apngs.txt'), 'w').write('\n'.join(lines) + '\n')
except Exception:
    traceback.print_exc(file=sys.stdout)
    sys.exit(1)
)PY";

}  // namespace imgtest
