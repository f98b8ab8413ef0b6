// zm-common-icons.cpp: the shared markup images, drawn from a few shapes
// with the colours of each state.
#include "programs/zemo/options/zm-common-icons.h"

#include <string>

using CStr = TAV::CStringT<char>;

namespace {

// One constant: an SVG of the given size ("" width: none fixed) and view
// box around the drawing.
std::string Svg(const char* pszName, const char* pszWidth, const char* pszHeight,
                const char* pszViewBox, const std::string& sBody) {
  std::string s = std::string("<const name=\"") + pszName +
                  "\"><svg xmlns=\"http://www.w3.org/2000/svg\"";
  if (*pszWidth != 0) s += std::string(" width=\"") + pszWidth + "\" height=\"" + pszHeight + "\"";
  return s + " viewBox=\"" + pszViewBox + "\">" + sBody + "</svg></const>\n";
}

std::string Rounded(const char* pszFill, const char* pszStroke, const char* pszViewW) {
  return std::string("<rect x=\"0.3\" y=\"0.3\" width=\"") +
         std::to_string(std::stod(pszViewW) - 0.6) +
         "\" height=\"9.983\" rx=\"3\" fill=\"" + pszFill + "\" stroke=\"" + pszStroke +
         "\" stroke-width=\"0.3\"/>";
}

// A button family: normal, hover, pressed.
void Buttons(std::string& s, const char* const aNames[3], const char* pszWidth,
             const char* pszHeight, const char* pszViewW, const char* pszViewH,
             const char* const aFills[3], const char* const aStrokes[3]) {
  const std::string sViewBox = std::string("0 0 ") + pszViewW + " " + pszViewH;
  for (int i = 0; i < 3; ++i)
    s += Svg(aNames[i], pszWidth, pszHeight, sViewBox.c_str(),
             Rounded(aFills[i], aStrokes[i], pszViewW));
}

// A normal-width family from its template: the width is filled in later.
void TemplateButtons(std::string& s, const char* const aNames[3], const char* const aFills[3]) {
  std::string sBlock;
  const char* const aStrokes[3] = {aFills[0], aFills[1], aFills[2]};
  Buttons(sBlock, aNames, "<!-- _width_ -->", "40", "28.575", "10.583", aFills, aStrokes);
  const std::string sMarker = "<!-- _width_ -->";
  for (size_t n = sBlock.find(sMarker); n != std::string::npos; n = sBlock.find(sMarker))
    sBlock.replace(n, sMarker.size(), "125");
  s += sBlock;
}

std::string Glyph(const char* pszColor, const char* pszShape) {
  return std::string("<g fill=\"none\" stroke=\"") + pszColor + "\" stroke-width=\"2\">" +
         pszShape + "</g>";
}

const char kMenuShape[] = "<path d=\"M4 7h16M4 12h16M4 17h16\"/>";
const char kQuestionShape[] =
    "<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 "
    ".8-1 1.5V14M12 17v.5\"/>";
const char kComputer[] = "<rect x=\"1.5\" y=\"2\" width=\"13\" height=\"9\" rx=\"1\"/><path "
                         "d=\"M5 14h6M8 11v3\"/>";
const char kCross[] = "<path d=\"M4 4l8 8M12 4l-8 8\"/>";

// A status or command icon: a shape in one colour with an optional mark.
std::string Icon(const char* pszName, const char* pszSize, const char* pszView,
                 const char* pszColor, const char* pszShape, const char* pszMark = nullptr) {
  std::string sBody = Glyph(pszColor, pszShape);
  if (pszMark != nullptr) sBody += pszMark;
  return Svg(pszName, pszSize, pszSize, pszView, sBody);
}

std::string Build() {
  std::string s;
  // General.
  s += Icon("menu.svg", "24", "0 0 24 24", "#686a6a", kMenuShape);
  s += Icon("question_mark.svg", "24", "0 0 24 24", "#5D5F62", kQuestionShape);
  s += Svg("zemo_logo.svg", "16", "16", "0 0 16 16",
           "<circle cx=\"8\" cy=\"8\" r=\"7\" fill=\"#E85D04\"/><path d=\"M4.5 5h7l-7 6h7\" "
           "fill=\"none\" stroke=\"#57919A\" stroke-width=\"1.8\"/>");
  // Folder buttons.
  {
    const char* const n[3] = {"zemo_folder_button.svg", "zemo_folder_button_hover.svg",
                              "zemo_folder_button_pressed.svg"};
    const char* const f[3] = {"none", "#e3ebec", "#d1e0e2"};
    const char* const k[3] = {"#a0c0c5", "#a0c0c5", "#57919a"};
    Buttons(s, n, "180", "36", "47.625", "9.525", f, k);
  }
  const char* const kLightFills[3] = {"#f2f5f5", "#e3ebec", "#d1e0e2"};
  const char* const kMacFills[3] = {"#e6e8e8", "#d2dee5", "#b1cace"};
  const char* const kDarkFills[3] = {"#1b3f6c", "#32537b", "#737373"};
  {
    const char* const n[3] = {"zemo_rounded_button.svg", "zemo_rounded_button_hover.svg",
                              "zemo_rounded_button_pressed.svg"};
    TemplateButtons(s, n, kLightFills);
    const char* const w[3] = {"zemo_rounded_wide_button.svg", "zemo_rounded_wide_button_hover.svg",
                              "zemo_rounded_wide_button_pressed.svg"};
    Buttons(s, w, "180", "40", "47.625", "10.583", kLightFills, kLightFills);
  }
  {
    const char* const n[3] = {"zemo_rounded_button_mac.svg", "zemo_rounded_button_hover_mac.svg",
                              "zemo_rounded_button_pressed_mac.svg"};
    TemplateButtons(s, n, kMacFills);
    const char* const w[3] = {"zemo_rounded_wide_button_mac.svg",
                              "zemo_rounded_wide_button_hover_mac.svg",
                              "zemo_rounded_wide_button_pressed_mac.svg"};
    Buttons(s, w, "180", "40", "47.625", "10.583", kMacFills, kMacFills);
  }
  // Dark appearance.
  s += Icon("menu_dark.svg", "24", "0 0 24 24", "#a6a6a6", kMenuShape);
  s += Icon("question_mark_dark.svg", "24", "0 0 24 24", "#c1c1c1", kQuestionShape);
  {
    const char* const n[3] = {"zemo_folder_button_dark.svg", "zemo_folder_button_hover_dark.svg",
                              "zemo_folder_button_pressed_dark.svg"};
    const char* const f[3] = {"none", "#32537b", "#737373"};
    const char* const k[3] = {"#a6a6a6", "#a6a6a6", "#a6a6a6"};
    Buttons(s, n, "180", "36", "47.625", "9.525", f, k);
    const char* const r[3] = {"zemo_rounded_button_dark.svg", "zemo_rounded_button_hover_dark.svg",
                              "zemo_rounded_button_pressed_dark.svg"};
    TemplateButtons(s, r, kDarkFills);
    const char* const w[3] = {"zemo_rounded_wide_button_dark.svg",
                              "zemo_rounded_wide_button_hover_dark.svg",
                              "zemo_rounded_wide_button_pressed_dark.svg"};
    Buttons(s, w, "180", "40", "47.625", "10.583", kDarkFills, kDarkFills);
  }
  // Actions.
  s += Svg("plus.svg", "32", "32", "0 0 32 32",
           "<circle cx=\"16\" cy=\"16\" r=\"14\" fill=\"#5FB25E\"/><path d=\"M16 9v14M9 16h14\" "
           "stroke=\"white\" stroke-width=\"3\"/>");
  s += Svg("minus.svg", "", "", "0 0 512 512",
           "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"#e85d04\"/><path d=\"M136 256h240\" "
           "stroke=\"white\" stroke-width=\"48\"/>");
  s += Svg("test.svg", "", "", "0 0 512 512",
           "<path d=\"M96 272l112 112 208-256\" fill=\"none\" stroke=\"#3fc900\" "
           "stroke-width=\"56\"/>");
  s += Svg("apply.svg", "", "", "0 0 512 512",
           "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"#4fb633\"/><path d=\"M144 264l80 80 "
           "144-176\" fill=\"none\" stroke=\"white\" stroke-width=\"44\"/>");
  s += Svg("info.svg", "16", "16", "0 0 16 16",
           "<circle cx=\"8\" cy=\"8\" r=\"7.5\" fill=\"#0F87FF\"/><path d=\"M8 7v5M8 4v1.5\" "
           "stroke=\"white\" stroke-width=\"1.6\"/>");
  s += Svg("error.svg", "", "", "0 0 512 512",
           "<circle cx=\"256\" cy=\"256\" r=\"240\" fill=\"#e96b5a\"/><path d=\"M176 176l160 "
           "160M336 176L176 336\" stroke=\"white\" stroke-width=\"44\"/>");
  // Close marks.
  s += Icon("close.svg", "16", "0 0 16 16", "#686a6d", kCross);
  s += Icon("close_dark.svg", "16", "0 0 16 16", "#c1c1c1", kCross);
  s += Svg("close_cross.svg", "16", "16", "0 0 16 16",
           "<circle cx=\"8\" cy=\"8\" r=\"7.5\" fill=\"#d9d9d9\"/>" + Glyph("#686a6d", kCross));
  s += Svg("close_cross_dark.svg", "16", "16", "0 0 16 16",
           "<circle cx=\"8\" cy=\"8\" r=\"7.5\" fill=\"#4d4d4d\"/>" + Glyph("#c1c1c1", kCross));
  // Warnings.
  s += Svg("warning.svg", "32", "32", "0 0 32 32",
           "<path d=\"M16 3L30 28H2z\" fill=\"#E59E1A\"/><path d=\"M16 11v9M16 23v2\" "
           "stroke=\"white\" stroke-width=\"2.4\"/>");
  s += Svg("warning_dark.svg", "32", "32", "0 0 32 32",
           "<path d=\"M16 3L30 28H2z\" fill=\"#FEEAA9\"/><path d=\"M16 11v9M16 23v2\" "
           "stroke=\"#3a3a3a\" stroke-width=\"2.4\"/>");
  // Mount and computer status.
  const char kGreenDot[] = "<circle cx=\"12.5\" cy=\"12.5\" r=\"3\" fill=\"#5FB25E\"/>";
  s += Icon("unknown.svg", "16", "0 0 16 16", "#686A6D", kComputer,
            "<path d=\"M6.5 5a1.5 1.5 0 1 1 2 1.4V8\" stroke=\"#686A6D\" fill=\"none\"/>");
  s += Icon("pc_off.svg", "16", "0 0 16 16", "#686A6D", kComputer);
  s += Icon("unmounted.svg", "16", "0 0 16 16", "#686A6D", kComputer,
            "<circle cx=\"12.5\" cy=\"12.5\" r=\"3\" fill=\"none\" stroke=\"#5FB25E\"/>");
  s += Icon("mounting.svg", "16", "0 0 16 16", "#686A6D", kComputer,
            "<circle cx=\"12.5\" cy=\"12.5\" r=\"3\" fill=\"#C8A225\"/>");
  s += Icon("mounted.svg", "16", "0 0 16 16", "#686A6D", kComputer, kGreenDot);
  // Explore.
  const char kFolder[] = "<path d=\"M1.5 4h5l1.5 1.5h6.5v8h-13z\"/>";
  s += Icon("explore-zemo.svg", "16", "0 0 16 16", "#57919A", kFolder,
            "<circle cx=\"11\" cy=\"10\" r=\"2\" fill=\"#E85D04\"/>");
  s += Icon("explore-zemo-disabled.svg", "16", "0 0 16 16", "#a6a6a6", kFolder,
            "<circle cx=\"11\" cy=\"10\" r=\"2\" fill=\"#c1c1c1\"/>");
  // Remote sessions.
  const char kScreen[] = "<rect x=\"2\" y=\"4\" width=\"20\" height=\"13\" rx=\"1.5\"/><path "
                         "d=\"M8 21h8M12 17v4\"/>";
  const char kGlobe[] = "<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M3 12h18M12 3c3 3 3 "
                        "15 0 18M12 3c-3 3-3 15 0 18\"/>";
  const char kPrompt[] = "<rect x=\"2\" y=\"4\" width=\"20\" height=\"16\" rx=\"1.5\"/><path "
                         "d=\"M6 9l3 3-3 3M11 15h6\"/>";
  const char kGreenMark[] = "<circle cx=\"19\" cy=\"19\" r=\"4\" fill=\"#59c541\"/>";
  const char kGreyMark[] = "<circle cx=\"19\" cy=\"19\" r=\"4\" fill=\"#a6a6a6\"/>";
  const char kBlueMark[] = "<circle cx=\"19\" cy=\"19\" r=\"4\" fill=\"#0CA3FF\"/>";
  s += Icon("rdc_unavailable.svg", "24", "0 0 24 24", "#c1c1c1", kScreen);
  s += Icon("rdc_offline.svg", "24", "0 0 24 24", "#a6a6a6", kScreen);
  s += Icon("rdc_disconnected.svg", "24", "0 0 24 24", "#686a6d", kScreen, kGreyMark);
  s += Icon("rdc_connected.svg", "24", "0 0 24 24", "#686a6d", kScreen, kGreenMark);
  s += Icon("vnc_offline.svg", "24", "0 0 24 24", "#a6a6a6", kScreen,
            "<path d=\"M7 8l5 6 5-6\" stroke=\"#a6a6a6\" fill=\"none\"/>");
  s += Icon("vnc_unavailable.svg", "24", "0 0 24 24", "#c1c1c1", kScreen,
            "<path d=\"M7 8l5 6 5-6\" stroke=\"#c1c1c1\" fill=\"none\"/>");
  s += Icon("vnc_disconnected.svg", "24", "0 0 24 24", "#686a6d", kScreen, kGreyMark);
  s += Icon("vnc_connected.svg", "24", "0 0 24 24", "#686a6d", kScreen, kGreenMark);
  s += Icon("web_proxy_unavailable.svg", "24", "0 0 24 24", "#c1c1c1", kGlobe);
  s += Icon("web_proxy_disconnected.svg", "24", "0 0 24 24", "#686a6d", kGlobe, kGreyMark);
  s += Icon("web_proxy_connected.svg", "24", "0 0 24 24", "#686a6d", kGlobe, kBlueMark);
  s += Icon("ssh_connected.svg", "24", "0 0 24 24", "#686a6d", kPrompt, kGreenMark);
  s += Icon("ssh_disconnected.svg", "24", "0 0 24 24", "#686a6d", kPrompt, kGreyMark);
  // Dark status.
  s += Icon("pc_off_dark.svg", "16", "0 0 16 16", "#b3b3b3", kComputer);
  s += Icon("unmounted_dark.svg", "16", "0 0 16 16", "#b3b3b3", kComputer,
            "<circle cx=\"12.5\" cy=\"12.5\" r=\"3\" fill=\"none\" stroke=\"#5FB25E\"/>");
  s += Icon("mounting_dark.svg", "16", "0 0 16 16", "#b3b3b3", kComputer,
            "<circle cx=\"12.5\" cy=\"12.5\" r=\"3\" fill=\"#C8A225\"/>");
  s += Icon("mounted_dark.svg", "16", "0 0 16 16", "#b3b3b3", kComputer, kGreenDot);
  // Edit.
  const char kPencil[] = "<path d=\"M3 13l1-3 7-7 2 2-7 7z\"/>";
  s += Icon("edit.svg", "16", "0 0 16 16", "#686a6d", kPencil);
  s += Icon("edit_dark.svg", "16", "0 0 16 16", "white", kPencil);
  // Menu commands, light then dark.
  struct Cmd {
    const char* pszName;
    const char* pszShape;
  };
  const Cmd aCommands[] = {
      {"change_account", "<circle cx=\"256\" cy=\"176\" r=\"96\"/><path d=\"M96 448c0-96 64-144 "
                         "160-144s160 48 160 144\"/><path d=\"M384 96l48 48-48 48\"/>"},
      {"sign_out", "<path d=\"M224 96H96v320h128M320 160l96 96-96 96M416 256H192\"/>"},
      {"manage_account", "<circle cx=\"256\" cy=\"176\" r=\"96\"/><path d=\"M96 448c0-96 64-144 "
                         "160-144s160 48 160 144\"/>"},
      {"preferences", "<circle cx=\"256\" cy=\"256\" r=\"80\"/><path d=\"M256 48v80M256 384v80M48 "
                      "256h80M384 256h80M109 109l56 56M347 347l56 56M109 403l56-56M347 165l56-56\"/>"},
      {"contact_support", "<path d=\"M64 96h384v256H192l-96 80v-80H64z\"/>"},
      {"about", "<circle cx=\"256\" cy=\"256\" r=\"208\"/><path d=\"M256 224v144M256 144v32\"/>"},
      {"exit", "<path d=\"M256 48v192M160 112a176 176 0 1 0 192 0\"/>"},
  };
  const char kRefresh[] = "<path d=\"M13 8a5 5 0 1 1-1.5-3.5M13 2v3h-3\"/>";
  for (int nDark = 0; nDark < 2; ++nDark) {
    const char* pszColor = nDark != 0 ? "white" : "black";
    const std::string sSuffix = nDark != 0 ? "_dark.svg" : ".svg";
    s += Icon(("refresh" + sSuffix).c_str(), "16", "0 0 16 16", pszColor, kRefresh);
    for (const Cmd& c : aCommands) {
      std::string sBody = std::string("<g fill=\"none\" stroke=\"") + pszColor +
                          "\" stroke-width=\"32\">" + c.pszShape + "</g>";
      s += Svg((std::string(c.pszName) + sSuffix).c_str(), "", "", "0 0 512 512", sBody);
    }
  }
  // Context menu.
  const char kOpen[] = "<path d=\"M1.5 4h5l1.5 1.5h6.5v8h-13z\"/>";
  const char kProps[] = "<rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" rx=\"1\"/><path "
                        "d=\"M5 6h6M5 9h6M5 12h3\"/>";
  s += Icon("open.svg", "16", "0 0 16 16", "#686a6d", kOpen);
  s += Icon("properties.svg", "16", "0 0 16 16", "#686a6d", kProps);
  s += Icon("remote-desktop.svg", "24", "0 0 24 24", "#686a6d", kScreen);
  s += Icon("remote-vnc.svg", "24", "0 0 24 24", "#686a6d", kScreen,
            "<path d=\"M7 8l5 6 5-6\" stroke=\"#686a6d\" fill=\"none\"/>");
  s += Icon("delete.svg", "24", "0 0 24 24", "#e23b36",
            "<path d=\"M5 7h14M9 7V4h6v3M7 7l1 13h8l1-13\"/>");
  s += Icon("rename.svg", "16", "0 0 16 16", "#686a6d", kPencil);
  s += Icon("clipcopy.svg", "16", "0 0 16 16", "#686a6d",
            "<rect x=\"5\" y=\"5\" width=\"9\" height=\"9\"/><path d=\"M2 11V2h9\"/>");
  s += Icon("open_dark.svg", "16", "0 0 16 16", "#c1c1c1", kOpen);
  s += Icon("properties_dark.svg", "16", "0 0 16 16", "#c1c1c1", kProps);
  return s;
}

}  // namespace

void ZemoDashboard_GetCommonIcons(CStr& s) { s = Build().c_str(); }
