// Tests of the request helpers: entity tags and tag lists, the 64-bit
// header numbers, Accept preferences (also under a decimal-comma locale),
// path patterns, allowed IPv4 ranges and the MIME table, checked against
// Debian's /etc/mime.types.
#include <clocale>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portable/files/tav-file-info.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/http/tav-http-txn.h"

namespace {

using Str = TAV::CStringT<char>;

// The tag is 24 upper-case hex digits: eight bytes of size, then four bytes of modification time,
// each with the lowest byte first. Size 1 gives "0100000000000000" and time 2 gives "02000000".
// The second pair of values has a different digit pair in each byte, so a wrong byte order would
// show.
TEST(HttpETagTest, TagOfAFile) {
  CFileInfo info;
  info.size = 1;
  info.tMod_s = 2;
  EXPECT_EQ(TavHttpMakeETag(info), "010000000000000002000000");
  info.size = 0x0102030405060708LL;
  info.tMod_s = 0xA1B2C3D4u;
  EXPECT_EQ(TavHttpMakeETag(info), "0807060504030201D4C3B2A1");
}

// Quotes, blanks and a weak prefix in either case are ignored, and a star matches whatever the tag
// is. An empty element ends the search, so in the "only quotes" row the star after it is not
// reached. The row "other case" fails because of the extra "x" behind the closing quote.
TEST(HttpETagTest, TagLists) {
  const Str sTag = "010000000000000002000000";
  struct Case {
    const char* label;
    const char* list;
    bool found;
  } cases[] = {
      {"exact", "010000000000000002000000", true},
      {"quoted", "\"010000000000000002000000\"", true},
      {"weak, quoted", "W/\"010000000000000002000000\"", true},
      {"weak in lower case", "w/\"010000000000000002000000\"", true},
      {"second of two", "\"AA\", \"010000000000000002000000\"", true},
      {"blanks inside", "\"0100000000 00000002000000\"", true},
      {"star", "*", true},
      {"quoted star", "\"*\"", true},
      {"other case", "\"010000000000000002000000\"x", false},
      {"lower case hex", "010000000000000002000000", true},
      {"empty list", "", false},
      {"empty first element", ",010000000000000002000000", false},
      {"only quotes", "\"\", *", false},
      {"other tag", "\"AB\"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TavHttpIsInETagList(sTag, c.list), c.found) << c.label << ": " << c.list;
  }
  // The tag in the table has no letters, so this line is what shows that the comparison minds
  // upper and lower case.
  EXPECT_FALSE(TavHttpIsInETagList("abc", "ABC"));
}

// Reads one header with both the unsigned and the signed reader. The largest unsigned value
// doesn't fit the signed type, and "-5" is refused by the unsigned one, so the two rows fail on
// opposite sides.
TEST(HttpHeaderNumberTest, SixtyFourBitReaders) {
  struct Case {
    const char* label;
    const char* value;  // null: absent
    bool okU, okS;
    uint64_t u;
    int64_t s;
    // Null means the text isn't compared, as for "-5", where only the refusal matters.
    const char* errU;
  } cases[] = {
      {"largest unsigned", "18446744073709551615", true, false, UINT64_MAX, 0, ""},
      {"negative", "-5", false, true, 0, -5, nullptr},
      {"absent", nullptr, false, false, 0, 0, "field 'x-size' is missing in response"},
      {"empty", "", false, false, 0, 0, "field 'x-size' is missing in response"},
      {"not a number", "12x", false, false, 0, 0, "bad UInt64(A) number in GetInfo: x-size: 12x: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TavHttpTxn txn;
    txn.m_sMethodA = "POST";
    // The verb appears in the message for a malformed number: "bad UInt64(A) number in GetInfo".
    txn.m_sApiVerbA = "GetInfo";
    // The header is stored as "X-Size" and read as "x-size", so the lookup must ignore case.
    if (c.value != nullptr) txn.m_respHeaders.SetOutHeader("X-Size", c.value);
    // Both results start at 7, a value no row expects. A failed read must set the number to 0, and
    // a variable left untouched would be noticed.
    uint64_t nU = 7;
    int64_t nS = 7;
    TavTermErr err;
    Str sErr;
    EXPECT_EQ(QzParseUInt64(txn, "x-size", nU, err, sErr), c.okU) << sErr.GetRawString();
    EXPECT_EQ(nU, c.u);
    if (c.errU != nullptr && !c.okU) {
      EXPECT_EQ(sErr, c.errU);
    }
    // This has to stand before the signed call, which reuses err. An absent header and an empty
    // one give the same text, but the error kind is checked just for the absent one.
    if (c.value == nullptr) {
      EXPECT_EQ(err, TavTErr_Closing);
    }
    EXPECT_EQ(QzParseInt64(txn, "x-size", nS, err, sErr), c.okS) << sErr.GetRawString();
    EXPECT_EQ(nS, c.s);
  }
}

// Returns the parsed types joined by commas. The array starts with one entry, so each expected
// order begins with "kept", which shows that the parser appends and leaves earlier entries in
// place.
std::string AcceptOrder(const char* pszValue, float fDefault) {
  TAV::CTavArray<Str> arr;
  arr.Add(Str("kept"));
  TavTermErr err;
  Str sErr;
  EXPECT_TRUE(TavHttpParseAcceptHeader(pszValue, fDefault, arr, err, sErr));
  std::string s;
  for (size_t i = 0; i < arr.GetCount(); i++) s += std::string(i ? "," : "") + arr[i].GetRawString();
  return s;
}

// Declared outside the tests because two of them run the same table, once per locale.
struct CAcceptCase {
  const char* label;
  const char* value;
  float fDefault;
  const char* order;
};

// Types are put in lower case and sorted by falling quality. In "a/a;q=0.2, B/B;q=0.8 , c/c" with
// default 0.5, c/c takes 0.5 and lands between b/b and a/a. A quality of 0 drops the type, and an
// unreadable one counts as the default. In "a/a;q=0,9" the comma ends the element, so a/a is
// dropped and "9" becomes a type of its own. The number of the first parameter counts whatever its
// name, so "level=0.1" puts a/a last.
const CAcceptCase kAcceptCases[] = {
    {"a browser's list", "text/html, application/xml;q=0.9, image/webp;q=0", 1.0f,
     "kept,text/html,application/xml"},
    {"order by quality", "a/a;q=0.2, B/B;q=0.8 , c/c", 0.5f, "kept,b/b,c/c,a/a"},
    {"bad quality is the default", "a/a;q=abc, b/b;q=0.7", 1.0f, "kept,a/a,b/b"},
    {"no equals is the default", "a/a;level, b/b;q=2", 1.0f, "kept,b/b,a/a"},
    {"only the first parameter", "a/a;level=0.1;q=0.9, b/b", 1.0f, "kept,b/b,a/a"},
    {"not a finite number", "a/a;q=nan, b/b;q=0.5", 1.0f, "kept,a/a,b/b"},
    {"empty ranges dropped", ", ;q=1, x/y", 1.0f, "kept,x/y"},
    {"decimal point whatever the locale", "a/a;q=0.9, b/b;q=0.95, c/c;q=0.5", 1.0f,
     "kept,b/b,a/a,c/c"},
    {"a comma ends the element", "a/a;q=0,9, b/b;q=0.5", 1.0f, "kept,9,b/b"},
};

TEST(HttpAcceptTest, Preferences) {
  for (const CAcceptCase& c : kAcceptCases) {
    EXPECT_EQ(AcceptOrder(c.value, c.fDefault), c.order) << c.label << ": " << c.value;
  }
}

// Under a locale whose decimal point is a comma, "%f" read "q=0.9" as 0 and
// the type was dropped; the qualities are read the same in every locale.
TEST(HttpAcceptTest, SameUnderADecimalCommaLocale) {
  // The name is copied into a string because a later setlocale call may overwrite the text behind
  // the returned pointer.
  const std::string sOld = setlocale(LC_NUMERIC, nullptr);
  // A null result means the locale wasn't changed, so the skip has nothing to restore.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  double f = 0;
  // Confirms that the C library really reads "0,5" as 0.5 now. Otherwise the table could pass
  // without the locale having had any effect.
  const bool bComma = sscanf("0,5", "%lf", &f) == 1 && f == 0.5;
  for (const CAcceptCase& c : kAcceptCases) {
    EXPECT_EQ(AcceptOrder(c.value, c.fDefault), c.order) << c.label << ": " << c.value;
  }
  // The locale belongs to the whole process, so it is put back before later tests run. The comma
  // check is reported after that.
  setlocale(LC_NUMERIC, sOld.c_str());
  EXPECT_TRUE(bComma) << "the locale does not read a decimal comma";
}

// The query and fragment of the path are cut off before the comparison, and case matters. "/dir"
// also takes a trailing slash but nothing below it, while "/dir/" takes only what lies below. A
// pattern without a leading slash is compared with the last segment, so "dir" matches "/a/dir?x".
// A "?" at the end of the pattern demands a query or a fragment: "/dir?" matches "/dir?x" and
// "/dir#f" but not "/dir" or a bare "/dir?".
TEST(HttpPathPatternTest, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"/", "/", true},          {"/", "", true},           {"/", "/?x", true},
      {"/", "/#y", true},        {"/", "/a", false},        {"", "/", true},
      {"", "/x", false},         {"/dir", "/dir", true},    {"/dir", "/dir/", true},
      {"/dir", "/dir?x", true},  {"/dir", "/dir/#y", true}, {"/dir", "/dir/x", false},
      {"/dir", "/dirx", false},  {"/dir", "/d", false},     {"/dir/", "/dir/x", true},
      {"/dir/", "/dir", false},  {"/dir/", "/dir/", false}, {"/dir/", "/dir/?x", false},
      {"dir", "/a/dir?x", true}, {"dir", "/a/dirt", false}, {"*.html", "/a/b.html?x", true},
      {"*.html", "/a/b.htm", false}, {"/app*", "/apple", true}, {"/app*", "/ap", false},
      {"*", "/anything", true},  {"*/b/*", "/a/b/c", true}, {"*/b/*", "/a/c", false},
      {"*.d", "/x.d/", true},    {"/dir?", "/dir?x", true}, {"/dir?", "/dir#f", true},
      {"/dir?", "/dir/?x", true}, {"/dir?", "/dir", false}, {"/dir?", "/dir?", false},
      {"/dir?", "/dir/", false}, {"/Dir", "/dir", false},
  };
  for (const Case& c : cases) {
    // The function takes the path first, whereas the rows list the pattern first.
    EXPECT_EQ(TavHttpTestURIPathMatch(c.path, c.pattern), c.match)
        << "pattern '" << c.pattern << "' path '" << c.path << "'";
  }
}

TEST(HttpIpRangeTest, Table) {
  struct Case {
    const char* ip;
    const char* ranges;
    bool allowed;
  } cases[] = {
      {"10.1.2.3", "10.0.0.0-10.255.255.255", true},
      {"11.0.0.1", "10.0.0.0-10.255.255.255", false},
      {"10.1.2.3", " 10.0.0.0 - 10.255.255.255 ", false},  // split at the blanks
      {"10.1.2.3", "10.0.0.0 -10.255.255.255", false},
      {"192.168.7.9", "192.168", true},
      {"192.169.7.9", "192.168", false},
      {"192.168.1.15", "192.168.1.10-20", true},
      {"192.168.1.21", "192.168.1.10-20", false},
      {"8.8.4.4", "10.*.*.*; 8.8.*", true},
      {"8.9.4.4", "10.*.*.*, 8.8.*", false},
      {"1.2.3.4", ",,;", true},
      {"1.2.3.4", "", true},
      {"not an address", "", true},
      {"not an address", "*", false},
      {"1.2.3", "1.2.3", false},
      {"1.2.3.4", "0.0.0.0-255.255.255.255", false},  // a side of 0 skips the item
      {"1.2.3.4", "1.2.3.4.5", true},                  // parts past the fourth ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsIPInAllowedRanges(c.ip, c.ranges), c.allowed)
        << "ip '" << c.ip << "' ranges '" << c.ranges << "'";
  }
}

// The first part goes into the highest byte: 192, 168, 1, 2 are C0, A8, 01, 02. In 256 the low
// eight bits are 0, hence 0x00010203. Malformed text gives 0, which a caller can't tell from the
// address 0.0.0.0.
TEST(HttpIpRangeTest, DottedTextToNumber) {
  EXPECT_EQ(IPStrToDword("192.168.1.2"), 0xC0A80102u);
  EXPECT_EQ(IPStrToDword("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(IPStrToDword("256.1.2.3"), 0x00010203u);  // the low eight bits of each
  EXPECT_EQ(IPStrToDword("1.2.3"), 0u);
  EXPECT_EQ(IPStrToDword("a.b.c.d"), 0u);
  EXPECT_EQ(IPStrToDword(""), 0u);
}

// Looks up types by file name and then extensions by type, ignoring case in both directions. Only
// the last extension counts, so "a.tar.gz" is judged by "gz".
TEST(HttpMimeTest, ConversionsBothWays) {
  struct Case {
    const char* name;
    bool ok;
    const char* type;
    const char* err;
  } cases[] = {
      {"photo.JPG", true, "image/jpeg", ""},
      {"a.tar.gz", true, "application/x-gzip", ""},
      {"README", false, "application/octet-stream", "no extension in file name"},
      {"trailing.", false, "application/octet-stream", "no extension in file name"},
      {"x.nosuchext", false, "application/octet-stream", "not found"},
      {"page.htm", true, "text/html", ""},
      {"f.ivf", true, "video/x-ivf", ""},
      {"a.323", true, "text/h323", ""},
  };
  for (const Case& c : cases) {
    // The starting value "stale" shows that the type is written even on failure: an unknown
    // extension must leave "application/octet-stream" behind, so a caller gets a usable type along
    // with the error.
    Str sType = "stale", sErr;
    EXPECT_EQ(TavConvertExtensionToMimeType(c.name, sType, sErr), c.ok) << c.name;
    EXPECT_EQ(sType, c.type) << c.name;
    if (!c.ok) {
      EXPECT_EQ(sErr, c.err) << c.name;
    }
  }
  // Several extensions share a type, and the one that comes first in the table is returned. That
  // is why text/plain gives ".asm" and not ".txt".
  struct Back {
    const char* type;
    const char* ext;
  } backs[] = {
      {"TEXT/PLAIN", ".asm"},          {"text/html", ".htm"},     {"text/xml", ".disco"},
      {"application/octet-stream", ".aaf"}, {"video/mp4", ".m4v"}, {"image/jpeg", ".jpe"},
      {"message/rfc822", ".eml"},      {"text/h323", ".323"},     {"video/mp2t", ".m2t"},
      {"image/png", ".png"},           {"audio/x-aiff", ".aif"},  {"audio/aiff", ".aifc"},
  };
  for (const Back& b : backs) {
    Str sExt = "stale", sErr;
    EXPECT_TRUE(TavConvertMimeTypeToFileExt(b.type, sExt, sErr)) << b.type;
    EXPECT_EQ(sExt, b.ext) << b.type;
  }
  Str sExt = "stale", sErr;
  // Unlike the other direction, a failed lookup here leaves the output as it was, so the caller
  // must check the result before using the extension.
  EXPECT_FALSE(TavConvertMimeTypeToFileExt("no/such", sExt, sErr));
  EXPECT_EQ(sExt, "stale");
  EXPECT_EQ(sErr, "not found");
}

// The table's 385 extensions in their order.
const char* const kExtensions =
    "323 3gp 3gpp 3gpp2 3g2 aaf aca accdb accde accdt acx adf adz afm ai aif aifc aiff "
    "application art asd asf asi asm asr asx atom au avi axs bas bcpio bin bmp bz2 c cab calx "
    "cat cdf cer chm class clp cmx cnf cod cpio cpp crd crl crt cs-cnf csh css csv cur dcr "
    "deploy der dib dir disco dll dlm doc docm docx dot dotm dotx dsp dtd dv dvi dwf dwp dxr "
    "eml emz eot eps etx evy exe fdf fif fla flr flv gadget gg gif gtar gz h hdf hdml hhc hhk "
    "hhp hlp hqx hta htaccess htc htm html htt hxt ico ics ief iii inf ini ins iso isp IVF jar "
    "java jck jcz jfif jpb jpe jpeg jpg js json jsx kml kmz koi8 latex lha lit lpk log lsf lsx "
    "lzh m13 m14 m1v m2t m2ts m3u m3u8 m4v man manifest map mdb mdp me mht mhtml mid midi mix "
    "mkv mmf mno mny mov movie mp2 mp3 mp4 mpa mpe mpeg mpg mpp mpv2 ms msi mso mts mvb mvc nc "
    "nsc nws ocx oda odc ods ogv one onea onepkg onetmp onetoc onetoc2 p10 p12 p7b p7c p7m p7r "
    "p7s pbm pcx pcz pdf pfb pfm pfx pgm pko pma pmc pml pmr pmw png pnm pnz pot potm potx ppam "
    "ppm pps ppsm ppsx ppt pptm pptx prf prm prx ps psd psm psp pub qt qtl qxd ra ram rar ras "
    "rf rgb rm rmi roff rp2 rp9 rp-lib rpm rp-skin rtf rtx scd sc-skin sct sd-cnf sea setpay "
    "setreg sgml sh shar sit sldm sldx smd smi smx smz snd snp spc spl src ssm sst stl sv4cpio "
    "sv4crc svg swf t tar tcl tex texi texinfo tgz thmx thn tif tiff toc torrent tr trm ts tsv "
    "ttf txt u32 uls ustar vbs vcf vcs vdx vml vob vsd vss vst vsto vsw vsx vtx wav wax wbmp "
    "wcm wdb wdgt webm webp widget wks wm wma wmd wmf wml wmlc wmls wmlsc wmp wmv wmx wmz woff "
    "woff2 wps wri wrl wrz wsdl wvx x xaf xaml xap xbap xbm xdr xla xlam xlc xlm xls xlsb xlsm "
    "xlsx xlt xltm xltx xlw xml xof xpm xps xsd xsf xsl xslt xsn xtp xwd z zip";

// Every extension is in the table; where /etc/mime.types lists the
// extension and the table does not set the type on purpose, the table's
// type is the first that file gives for it.
TEST(HttpMimeTest, TableAgreesWithDebianMimeTypes) {
  // The comparison needs the system's own list, so the test is skipped where that file is absent.
  std::ifstream in("/etc/mime.types");
  if (!in) GTEST_SKIP() << "/etc/mime.types is missing (package media-types)";
  // Maps an extension to its type. The emplace call in the loop doesn't replace an existing key,
  // so the first type listed for an extension is the one kept.
  std::map<std::string, std::string> debian;
  for (std::string sLine; std::getline(in, sLine);) {
    // Cuts a comment off the line. Without a "#" find returns npos, and substr then keeps the
    // whole line.
    sLine = sLine.substr(0, sLine.find('#'));
    std::istringstream words(sLine);
    std::string sType, sExt;
    // The first word is the type and the rest are its extensions. A type without extensions, or a
    // blank line, adds nothing to the map.
    words >> sType;
    while (words >> sExt) debian.emplace(sExt, sType);
  }
  // Extensions missing from the map are passed over below, so an empty or misread file would make
  // the test pass without comparing anything. This bound prevents that.
  ASSERT_GT(debian.size(), 500u);
  // The types the table sets whatever Debian says.
  const std::set<std::string> own = {
      "htm",  "html", "hxt",  "css", "js",   "jsx",  "json", "xml",  "xsd",  "xsl", "xslt",
      "dtd",  "wsdl", "disco", "txt", "log", "c",    "cpp",  "h",    "asm",  "bas", "cnf",
      "map",  "htaccess", "koi8", "vcs", "xdr", "csv", "ics", "ini", "iso", "rar",  "exe",
      "bin",  "aaf",  "png",  "pnz", "jpe", "jpeg", "jpg",  "jfif", "gif",  "ico",  "svg",
      "webp", "ttf",  "woff", "woff2", "pdf", "zip", "gz",  "tgz",  "z",    "mp4",  "m4v",
      "m1v",  "mp2",  "mpa",  "mpe", "mpeg", "mpg", "mpv2", "ts",   "mts",  "m2t",  "m2ts",
      "aif",  "aifc", "aiff", "wav", "eml", "mht",  "mhtml", "nws", "gg",   "dwf",  "323"};
  std::istringstream exts(kExtensions);
  int nRows = 0, nOctet = 0;
  std::set<std::string> seenTypes;
  // The row counter is advanced in the loop header, so the "continue" below doesn't leave a row
  // uncounted.
  for (std::string sExt; exts >> sExt; nRows++) {
    Str sType, sErr;
    ASSERT_TRUE(TavConvertExtensionToMimeType(("f." + sExt).c_str(), sType, sErr)) << sExt;
    // The comparison adds 1 for each row with the fallback type and 0 otherwise.
    nOctet += sType == "application/octet-stream";
    // The first row of a type is the one it converts back to.
    if (seenTypes.insert(sType.GetRawString()).second) {
      // Runs only when the type is seen for the first time. It ties the order of kExtensions to
      // that of the table: if a type's first row moved, the extension returned here would differ.
      Str sBack, sErr2;
      ASSERT_TRUE(TavConvertMimeTypeToFileExt(sType, sBack, sErr2));
      EXPECT_EQ(sBack, ("." + sExt).c_str()) << sType.GetRawString();
    }
    // Comes after the lookup and the way back, so a type set on purpose skips only the comparison
    // with Debian.
    if (own.count(sExt) != 0) continue;
    auto it = debian.find(sExt);
    // An extension Debian doesn't list has no type to compare with, and being found in the table
    // is enough.
    if (it != debian.end()) {
      EXPECT_EQ(sType, it->second.c_str()) << sExt;
    }
  }
  // Guards the list itself: a row dropped from kExtensions by mistake would otherwise go
  // unnoticed.
  EXPECT_EQ(nRows, 385);
  // Some extensions are in the table with the fallback type itself. The lookup succeeds for them,
  // unlike for an unknown extension, which gives the same type but returns false.
  EXPECT_GE(nOctet, 8);
}

}  // namespace
