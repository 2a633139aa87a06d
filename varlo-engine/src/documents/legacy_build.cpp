// Small Office Open XML packages written from the legacy content model. Every part is text
// assembled from fixed fragments; every value goes through esc(), so no XML library is needed.
#include <charconv>
#include <cmath>

#include "documents/legacy.h"
#include "base/xml_escape.h"
#include "base/utf8.h"
#include "documents/zip.h"

namespace varlo::legacy {
namespace {

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kR =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPR = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kCT = "http://schemas.openxmlformats.org/package/2006/content-types";

using Parts = std::vector<std::pair<std::string, std::string>>;

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const auto p : pieces) out += p;
  return out;
}

std::string content_types(std::string_view overrides) {
  return cat({kDecl, R"(<Types xmlns=")", kCT,
              R"("><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)",
              overrides, "</Types>"});
}

std::string relationships(std::string_view rels) {
  return cat({kDecl, R"(<Relationships xmlns=")", kPR, R"(">)", rels, "</Relationships>"});
}

std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  return cat({R"(<Relationship Id=")", id, R"(" Type=")", kR, type, R"(" Target=")", target,
              R"("/>)"});
}

std::string package_rels(std::string_view main_part) {
  return relationships(relationship("rId1", "/officeDocument", main_part));
}

// --- Word ------------------------------------------------------------------------------------

constexpr std::string_view kTableStart =
    R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders><w:top w:val="single" w:sz="4"/><w:left w:val="single" w:sz="4"/><w:bottom w:val="single" w:sz="4"/><w:right w:val="single" w:sz="4"/><w:insideH w:val="single" w:sz="4"/><w:insideV w:val="single" w:sz="4"/></w:tblBorders></w:tblPr><w:tblGrid>)";

void append_table(std::string& body, const std::vector<std::vector<std::string>>& rows) {
  std::size_t cols = 1;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  body += kTableStart;
  const std::string width = std::to_string(9000 / cols);
  for (std::size_t i = 0; i < cols; ++i) body += cat({R"(<w:gridCol w:w=")", width, R"("/>)"});
  body += "</w:tblGrid>";
  for (const auto& r : rows) {
    body += "<w:tr>";
    for (std::size_t i = 0; i < cols; ++i)
      body += cat({"<w:tc><w:p>", word_runs(i < r.size() ? r[i] : ""), "</w:p></w:tc>"});
    body += "</w:tr>";
  }
  body += "</w:tbl><w:p/>";
}

// --- PowerPoint ------------------------------------------------------------------------------

constexpr std::string_view kGroup =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>)";

std::string ns_decls() {
  return cat({R"(xmlns:a=")", kA, R"(" xmlns:r=")", kR, R"(" xmlns:p=")", kP, R"(")"});
}

std::string slide_xml(const Slide& slide) {
  std::string paras;
  bool first = true;
  for (const std::string& text : slide) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t nl = text.find('\n', from);
      const std::string_view line =
          std::string_view(text).substr(from, nl == std::string::npos ? std::string::npos : nl - from);
      paras += cat({"<a:p><a:r>",
                    first ? R"(<a:rPr lang="zh-CN" sz="2800" b="1"/>)"
                          : R"(<a:rPr lang="zh-CN" sz="1800"/>)",
                    "<a:t>", esc(line), "</a:t></a:r></a:p>"});
      first = false;
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
  }
  if (paras.empty()) paras = "<a:p/>";
  return cat({kDecl, "<p:sld ", ns_decls(), "><p:cSld><p:spTree>", kGroup,
              R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="文本"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="8229600" cy="5943600"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr wrap="square"><a:normAutofit/></a:bodyPr><a:lstStyle/>)",
              paras,
              "</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>"});
}

}  // namespace

std::string esc(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = std::min(utf8::seq_len(lead), text.size() - i);
    const std::string_view ch = text.substr(i, len);
    i += len;
    if ((lead < 0x20 && lead != '\t' && lead != '\n') || lead == 0x7F) continue;
    // U+0080..U+009F: C2 80 .. C2 9F.
    if (lead == 0xC2 && len == 2 && static_cast<unsigned char>(ch[1]) <= 0x9F) continue;
    kept += ch;
  }
  std::string out;
  for (const char c : office::escape(kept)) {
    if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

std::string word_runs(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (bool first = true;; first = false) {
    const std::size_t nl = text.find('\n', from);
    if (!first) out += "<w:r><w:br/></w:r>";
    out += cat({R"(<w:r><w:t xml:space="preserve">)",
                esc(text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from)),
                "</w:t></w:r>"});
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

std::string column_letters(std::size_t c) {
  std::string out;
  for (;;) {
    out.insert(out.begin(), static_cast<char>('A' + c % 26));
    if (c < 26) break;
    c = c / 26 - 1;
  }
  return out;
}

std::string number_text(double v) {
  // Fixed notation without a precision is the shortest text that reads back as the same value.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::expected<std::string, std::string> zip_parts(
    std::span<const std::pair<std::string, std::string>> parts) {
  std::vector<zip::Entry> entries;
  entries.reserve(parts.size());
  for (const auto& [path, text] : parts) entries.push_back({path, text});
  return zip::write(entries);
}

std::expected<std::string, std::string> build_docx(std::span<const Block> blocks) {
  std::string body;
  for (const Block& b : blocks) {
    if (b.type == Block::Type::Paragraph) body += cat({"<w:p>", word_runs(b.text), "</w:p>"});
    else append_table(body, b.rows);
  }
  const std::string document = cat(
      {kDecl, R"(<w:document xmlns:w=")", kW, R"("><w:body>)", body,
       R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr></w:body></w:document>)"});
  const Parts parts = {
      {"[Content_Types].xml",
       content_types(
           R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)")},
      {"_rels/.rels", package_rels("word/document.xml")},
      {"word/document.xml", document},
  };
  return zip_parts(parts);
}

std::expected<std::string, std::string> build_xlsx(std::span<const Sheet> sheets) {
  if (sheets.empty()) return std::unexpected("Excel 文件里没有工作表");
  Parts parts;
  std::string overrides =
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  std::string entries, rels;
  for (std::size_t i = 1; i <= sheets.size(); ++i) {
    const Sheet& sheet = sheets[i - 1];
    const std::string n = std::to_string(i);
    std::string rows;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      std::string cells;
      const std::string rn = std::to_string(r + 1);
      for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
        const auto& v = sheet.rows[r][c];
        if (!v) continue;
        const std::string ref = column_letters(c) + rn;
        if (const double* d = std::get_if<double>(&*v); d && std::isfinite(*d))
          cells += cat({R"(<c r=")", ref, R"("><v>)", number_text(*d), "</v></c>"});
        else
          cells += cat({R"(<c r=")", ref, R"(" t="inlineStr"><is><t xml:space="preserve">)",
                        esc(d ? number_text(*d) : std::get<std::string>(*v)), "</t></is></c>"});
      }
      if (!cells.empty()) rows += cat({R"(<row r=")", rn, R"(">)", cells, "</row>"});
    }
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       cat({kDecl, R"(<worksheet xmlns=")", kS, R"("><sheetData>)", rows,
                            "</sheetData></worksheet>"}));
    overrides += cat({R"(<Override PartName="/xl/worksheets/sheet)", n,
                      R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"});
    std::string name;
    for (const char32_t ch : utf8::decode(sheet.name)) {
      if (std::u32string_view(U"[]:*?/\\").find(ch) != std::u32string_view::npos) continue;
      if (utf8::count(name) == 31) break;
      utf8::append(name, ch);
    }
    if (utf8::is_blank(name)) name = "Sheet" + n;
    entries += cat({R"(<sheet name=")", esc(name), R"(" sheetId=")", n, R"(" r:id="rId)", n,
                    R"("/>)"});
    rels += relationship("rId" + n, "/worksheet", "worksheets/sheet" + n + ".xml");
  }
  parts.emplace_back("[Content_Types].xml", content_types(overrides));
  parts.emplace_back("_rels/.rels", package_rels("xl/workbook.xml"));
  parts.emplace_back("xl/workbook.xml", cat({kDecl, R"(<workbook xmlns=")", kS, R"(" xmlns:r=")",
                                             kR, R"("><sheets>)", entries,
                                             "</sheets></workbook>"}));
  parts.emplace_back("xl/_rels/workbook.xml.rels", relationships(rels));
  return zip_parts(parts);
}

std::string theme_xml() {
  static constexpr std::pair<std::string_view, std::string_view> kColours[] = {
      {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F2937"},
      {"lt2", "F3F4F6"},     {"accent1", "2563EB"}, {"accent2", "16A34A"},
      {"accent3", "D97706"}, {"accent4", "DC2626"}, {"accent5", "7C3AED"},
      {"accent6", "0891B2"}, {"hlink", "2563EB"},   {"folHlink", "7C3AED"},
  };
  constexpr std::string_view kF = R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)";
  constexpr std::string_view kL =
      R"(<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>)";
  std::string colours;
  for (const auto& [name, rgb] : kColours)
    colours += cat({"<a:", name, R"(><a:srgbClr val=")", rgb, R"("/></a:)", name, ">"});
  return cat(
      {kDecl, R"(<a:theme xmlns:a=")", kA,
       R"(" name="澜栖文鉴"><a:themeElements><a:clrScheme name="澜栖文鉴">)", colours,
       R"(</a:clrScheme><a:fontScheme name="澜栖文鉴"><a:majorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="澜栖文鉴"><a:fillStyleLst>)",
       kF, kF, kF, "</a:fillStyleLst><a:lnStyleLst>", kL, kL, kL,
       "</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>",
       kF, kF, kF, "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>"});
}

std::expected<std::string, std::string> build_pptx(std::span<const Slide> slides_in) {
  static const std::vector<Slide> kOneEmpty = {Slide{""}};
  const std::span<const Slide> slides = slides_in.empty() ? std::span<const Slide>(kOneEmpty) : slides_in;
  Parts parts;
  std::string overrides, slide_list;
  std::string pres_rels = relationship("rId1", "/slideMaster", "slideMasters/slideMaster1.xml") +
                          relationship("rId2", "/theme", "theme/theme1.xml");
  for (std::size_t k = 1; k <= slides.size(); ++k) {
    const std::string n = std::to_string(k), rid = "rId" + std::to_string(k + 2);
    parts.emplace_back("ppt/slides/slide" + n + ".xml", slide_xml(slides[k - 1]));
    parts.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels",
                       relationships(relationship("rId1", "/slideLayout",
                                                  "../slideLayouts/slideLayout1.xml")));
    overrides += cat({R"(<Override PartName="/ppt/slides/slide)", n,
                      R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>)"});
    slide_list += cat({R"(<p:sldId id=")", std::to_string(k + 255), R"(" r:id=")", rid, R"("/>)"});
    pres_rels += relationship(rid, "/slide", "slides/slide" + n + ".xml");
  }
  const std::string ns = ns_decls();
  parts.emplace_back(
      "[Content_Types].xml",
      content_types(
          R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/><Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)" +
          overrides));
  parts.emplace_back("_rels/.rels", package_rels("ppt/presentation.xml"));
  parts.emplace_back(
      "ppt/presentation.xml",
      cat({kDecl, "<p:presentation ", ns,
           R"(><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst>)",
           slide_list,
           R"(</p:sldIdLst><p:sldSz cx="9144000" cy="6858000" type="screen4x3"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)"}));
  parts.emplace_back("ppt/_rels/presentation.xml.rels", relationships(pres_rels));
  parts.emplace_back(
      "ppt/slideMasters/slideMaster1.xml",
      cat({kDecl, "<p:sldMaster ", ns,
           R"(><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill><a:effectLst/></p:bgPr></p:bg><p:spTree>)",
           kGroup,
           R"(</p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>)"}));
  parts.emplace_back("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     relationships(relationship("rId1", "/slideLayout",
                                                "../slideLayouts/slideLayout1.xml") +
                                   relationship("rId2", "/theme", "../theme/theme1.xml")));
  parts.emplace_back(
      "ppt/slideLayouts/slideLayout1.xml",
      cat({kDecl, "<p:sldLayout ", ns,
           R"( type="blank" preserve="1"><p:cSld name="空白"><p:spTree>)", kGroup,
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>"}));
  parts.emplace_back("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                     relationships(relationship("rId1", "/slideMaster",
                                                "../slideMasters/slideMaster1.xml")));
  parts.emplace_back("ppt/theme/theme1.xml", theme_xml());
  return zip_parts(parts);
}

}  // namespace varlo::legacy
