/*
 * Checks how personal data is taken out of the XML parts of an Office package, using short literal
 * strings instead of files. The part's name goes in with its XML, because the same attribute may
 * be emptied in one part and kept in another. Link, text and sheet-name rewriting take the masking
 * as a function argument: fake_mask in most tests, small lambdas in the others. Sheets take two
 * steps: sheet_renames works out a list from the workbook part, and rename_sheets applies that
 * list to the parts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/office.h"

namespace varlo::office {
namespace {

// Quotes stay bare in text but become references in an attribute, and so do tab and newline, which
// an XML parser would otherwise turn into spaces. The control-character input is cut into separate
// literals because a \x escape takes in the hex digits that follow it, so \x01b would be one
// number.
TEST(OfficeXml, EscapeAndUnescape) {
  EXPECT_EQ(escape("a<b & c>\"q\"'"), "a&lt;b &amp; c&gt;\"q\"'");
  EXPECT_EQ(escape_attr("a\"b\tc\nd"), "a&quot;b&#9;c&#10;d");
  // Characters XML cannot hold never reach a part; a carriage return survives parsing.
  EXPECT_EQ(escape(std::string("a\x01" "b\x1F" "c\r\t\n") + "\xEF\xBF\xBF" "中"), "abc&#13;\t\n中");

  struct Case {
    std::string in, want;
  };
  // A numeric reference that names no valid character is dropped and the text after it kept. A
  // name XML does not define, or a reference without its semicolon, stays as written.
  for (const Case& c : std::vector<Case>{
           {"&#x4E2D;&#25991;&amp;", "中文&"},
           {"&#x4e2d;", "中"},
           {"&#xD800;x", "x"},          // a surrogate is no character
           {"&#x110000;", ""},          // beyond Unicode
           {"&#99999999999;y", "y"},    // does not fit 32 bits
           {"&#١٢;z", "z"},             // non-ASCII digits
           {"&nbsp;&copy;", "&nbsp;&copy;"},
           {"a & b &amp c", "a & b &amp c"},
           {"&lt;&gt;&quot;&apos;", "<>\"'"},
           {"&amp;lt;", "&lt;"},        // decoded once only
       }) {
    EXPECT_EQ(unescape(c.in), c.want) << c.in;
  }
  // The last string already looks escaped: escape makes &amp;amp; of it, and unescape must take
  // off one layer, or the round trip would end in a bare ampersand.
  for (const std::string s : {"a<b&c>\"d", "中文 & <tag>", "&amp;"}) EXPECT_EQ(unescape(escape(s)), s);
}

// Values are emptied rather than removed and dates set to one fixed, valid timestamp, so the
// structure of the XML stays as it was.
TEST(OfficeXml, ScrubsPropertiesByPart) {
  struct Case {
    std::string name, in, want;
  };
  // The kept values matter as much as the emptied ones: the revision, the page count, the integer
  // property, and name="keep", which is text between tags and merely looks like an attribute. The
  // w15:author attribute stays in word/comments.xml but is emptied in word/people.xml, so a rule
  // cannot be moved between parts by attribute name alone.
  const std::vector<Case> cases{
      {"docProps/core.xml",
       R"(<cp:coreProperties><dc:creator a="1">张三</dc:creator><cp:lastModifiedBy>李四</cp:lastModifiedBy><dc:title>标题</dc:title><cp:revision>7</cp:revision><dcterms:created xsi:type="dcterms:W3CDTF">2023-05-06T07:08:09Z</dcterms:created><dcterms:modified xsi:type="dcterms:W3CDTF">2024-01-01T00:00:00Z</dcterms:modified></cp:coreProperties>)",
       R"(<cp:coreProperties><dc:creator a="1"></dc:creator><cp:lastModifiedBy></cp:lastModifiedBy><dc:title></dc:title><cp:revision>7</cp:revision><dcterms:created xsi:type="dcterms:W3CDTF">2000-01-01T00:00:00Z</dcterms:created><dcterms:modified xsi:type="dcterms:W3CDTF">2000-01-01T00:00:00Z</dcterms:modified></cp:coreProperties>)"},
      {"docProps/app.xml",
       "<Properties><Company>某某公司</Company><Template>Normal.dotm</Template><Pages>2</Pages></Properties>",
       "<Properties><Company></Company><Template></Template><Pages>2</Pages></Properties>"},
      {"docProps/custom.xml",
       R"(<property name="客户"><vt:lpwstr>王五</vt:lpwstr></property><property name="n"><vt:i4>3</vt:i4></property>)",
       R"(<property name="客户"><vt:lpwstr></vt:lpwstr></property><property name="n"><vt:i4>3</vt:i4></property>)"},
      {"word/comments.xml",
       R"(<w:comment w:id="0" w:author="张三" w:date="2024-03-04T05:06:07Z" w:initials="ZS" w15:author="x">)",
       R"(<w:comment w:id="0" w:author="" w:date="2000-01-01T00:00:00Z" w:initials="" w15:author="x">)"},
      {"word/document.xml",
       R"(<w:ins w:id="1" w:author="李四" w:date="2024-01-01T00:00:00Z"><w:r><w:t>name="keep"</w:t></w:r></w:ins>)",
       R"(<w:ins w:id="1" w:author="" w:date="2000-01-01T00:00:00Z"><w:r><w:t>name="keep"</w:t></w:r></w:ins>)"},
      {"word/people.xml", R"(<w15:presenceInfo w15:providerId="AD" w15:userId="S-1-5-21"/>)",
       R"(<w15:presenceInfo w15:providerId="" w15:userId=""/>)"},
      {"word/people.xml", R"(<w15:person w15:author="张三"><w15:presenceInfo w15:providerId="None"/></w15:person>)",
       R"(<w15:person w15:author=""><w15:presenceInfo w15:providerId=""/></w15:person>)"},
      // The titles of parts name sheets and headings: emptied, their number kept.
      {"docProps/app.xml",
       "<Properties><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>工作表</vt:lpstr></vt:variant>"
       "<vt:variant><vt:i4>2</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"2\" baseType=\"lpstr\">"
       "<vt:lpstr>张三</vt:lpstr><vt:lpstr>Data</vt:lpstr></vt:vector></TitlesOfParts></Properties>",
       "<Properties><HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>工作表</vt:lpstr></vt:variant>"
       "<vt:variant><vt:i4>2</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"2\" baseType=\"lpstr\">"
       "<vt:lpstr></vt:lpstr><vt:lpstr></vt:lpstr></vt:vector></TitlesOfParts></Properties>"},
      {"xl/comments1.xml", "<authors><author>张三</author><author>李四</author></authors>",
       "<authors><author></author><author></author></authors>"},
      {"xl/persons/person.xml",
       R"(<person displayName="张三" id="{1}" userId="zs@x.cn" providerId="AD"><author>x</author></person>)",
       R"(<person displayName="" id="{1}" userId="" providerId=""><author></author></person>)"},
      {"ppt/commentAuthors.xml", R"(<p:cmAuthor id="1" name="张三" initials="ZS" lastIdx="1"/>)",
       R"(<p:cmAuthor id="1" name="" initials="" lastIdx="1"/>)"},
      // Outside the author lists a name attribute is content and stays.
      {"ppt/slides/slide1.xml", R"(<p:cNvPr id="2" name="张三"/>)", R"(<p:cNvPr id="2" name="张三"/>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub_part(c.name, c.in), c.want) << c.name;
}

// A text function that masks one address and one name, as masking would.
std::string fake_mask(std::string_view t) {
  std::string s(t);
  // The search starts again from the front after a replacement, so a replacement must not contain
  // the text it stands for, or the inner loop would not end.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"zs@example.com", "[邮箱1]"},
                                 {"张三", "[人名1]"}, {"12.5", "[数量1]"}})
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

TEST(OfficeXml, RewritesExternalTargetsFieldCodesAndTooltips) {
  struct Case {
    std::string what, name, in, want;
  };
  // Without TargetMode="External" a target is a path inside the package, and changing it would cut
  // the relationship off from its part.
  const std::vector<Case> cases{
      {"percent-encoded at sign is decoded before matching", "word/_rels/document.xml.rels",
       R"(<Relationship Id="rId5" Type="h" Target="mailto:zs%40example.com?subject=a&amp;b" TargetMode="External"/>)",
       R"(<Relationship Id="rId5" Type="h" Target="mailto:[邮箱1]?subject=a&amp;b" TargetMode="External"/>)"},
      {"unchanged value keeps its encoding", "word/_rels/document.xml.rels",
       R"(<Relationship Id="rId6" Target="https://x.cn/a%20b?q=1&amp;r=2" TargetMode="External"/>)",
       R"(<Relationship Id="rId6" Target="https://x.cn/a%20b?q=1&amp;r=2" TargetMode="External"/>)"},
      {"internal relationship never changes", "word/_rels/document.xml.rels",
       R"(<Relationship Id="rId7" Target="media/张三.png"/>)", R"(<Relationship Id="rId7" Target="media/张三.png"/>)"},
      {"UTF-8 percent sequence decoded", "ppt/slides/_rels/slide1.xml.rels",
       R"(<Relationship Id="r" Target="https://x.cn/%E5%BC%A0%E4%B8%89" TargetMode="External"/>)",
       R"(<Relationship Id="r" Target="https://x.cn/[人名1]" TargetMode="External"/>)"},
      {"bytes that are not UTF-8 stay encoded", "ppt/slides/_rels/slide1.xml.rels",
       R"(<Relationship Id="r" Target="https://x.cn/%FF张三" TargetMode="External"/>)",
       R"(<Relationship Id="r" Target="https://x.cn/%FF[人名1]" TargetMode="External"/>)"},
      {"field code instruction", "word/document.xml",
       R"(<w:instrText xml:space="preserve"> HYPERLINK "mailto:zs@example.com" </w:instrText>)",
       R"(<w:instrText xml:space="preserve"> HYPERLINK "mailto:[邮箱1]" </w:instrText>)"},
      {"tooltip with a quote", "word/document.xml", R"(<w:hyperlink w:tooltip="张三&quot;s" r:id="rId5">)",
       R"(<w:hyperlink w:tooltip="[人名1]&quot;s" r:id="rId5">)"},
      {"display text elsewhere", "xl/worksheets/sheet1.xml", R"(<hyperlink ref="A1" display="张三"/>)",
       R"(<hyperlink ref="A1" display="[人名1]"/>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_links(c.name, c.in, fake_mask), c.want) << c.what;

  // A new value with white space or markup characters stays one valid attribute value.
  const auto odd = [](std::string_view) { return std::string("a\"<b>\n&"); };
  // The mask ignores its input here, so the escaping of the new value is tested by itself.
  EXPECT_EQ(rewrite_links("x.rels", R"(<Relationship Target="q" TargetMode="External"/>)", odd),
            R"(<Relationship Target="a&quot;&lt;b&gt;&#10;&amp;" TargetMode="External"/>)");
}

// The order decides the result when pairs are applied one after another: with 张三 first, 张三丰 would
// become [人名2]丰. A single character gives no pair, as it would also match inside unrelated words.
TEST(OfficeXml, ReplacementPairsLongestFirstWithoutSingleCharacters) {
  // Positions count characters, not bytes, and edits are half open: 张三丰 takes 0 to 2, 张三 takes 4
  // and 5, and 李 is 7.
  const CharText text("张三丰和张三和李");
  const std::vector<Edit> edits{{0, 3, "[人名1]"}, {4, 6, "[人名2]"}, {7, 8, "[人名3]"}};
  const std::vector<std::pair<std::string, std::string>> want{{"张三丰", "[人名1]"}, {"张三", "[人名2]"}};
  EXPECT_EQ(replacement_pairs(text, edits), want);
  // Repeated findings of one original give one pair.
  const CharText twice("张三张三");
  EXPECT_EQ(replacement_pairs(twice, std::vector<Edit>{{0, 2, "[人名1]"}, {2, 4, "[人名1]"}}).size(), 1u);
}

// This pass covers text and attribute values in general and leaves alone what is handled
// elsewhere: relationships, document properties, and the name attributes in the workbook. Content
// types and namespaces stay too, since they are matched by their exact text.
TEST(OfficeXml, RewritesEveryTextAndAttributeOfOtherParts) {
  struct Case {
    std::string why, name, in, want;
  };
  // &#24352;&#x4E09; is 张三 and is found once decoded. Both quote marks return as references, so a
  // rewritten value fits whichever quote encloses it. fake_mask alone would make 1[数量1]5 of
  // 112.55; the expected output shows that a text that is just a number changes whole or not at
  // all, while 约12.5吨 may change in part.
  const std::vector<Case> cases{
      {"text between tags", "ppt/slideMasters/slideMaster1.xml", "<a:p><a:r><a:t>张三</a:t></a:r></a:p>",
       "<a:p><a:r><a:t>[人名1]</a:t></a:r></a:p>"},
      {"written as references", "word/glossary/document.xml", "<w:t>&#24352;&#x4E09;&amp;李四</w:t>",
       "<w:t>[人名1]&amp;李四</w:t>"},
      {"attribute values in either quotes", "word/charts/chart1.xml",
       R"x(<c:x descr="张三的图" title='张三&apos;s "x"'/>)x",
       R"x(<c:x descr="[人名1]的图" title='[人名1]&apos;s &quot;x&quot;'/>)x"},
      {"a > inside a value", "customXml/item1.xml", R"x(<x v="a>张三">张三</x>)x",
       R"x(<x v="a&gt;[人名1]">[人名1]</x>)x"},
      {"namespaces, relationship ids and compatibility prefixes stay", "customXml/item1.xml",
       R"x(<x xmlns="urn:张三" xmlns:y="urn:张三" r:id="张三" mc:Ignorable="张三"/>)x",
       R"x(<x xmlns="urn:张三" xmlns:y="urn:张三" r:id="张三" mc:Ignorable="张三"/>)x"},
      {"comments, instructions and CDATA stay", "customXml/item1.xml",
       "<?xml version=\"1.0\"?><!-- 张三 --><x><![CDATA[张三]]></x>",
       "<?xml version=\"1.0\"?><!-- 张三 --><x><![CDATA[张三]]></x>"},
      {"unchanged values keep their exact bytes", "xl/comments1.xml",
       "<a  b = 'x&#x41;' >&#x41;\n <c/></a>张三", "<a  b = 'x&#x41;' >&#x41;\n <c/></a>[人名1]"},
      {"workbook names are left to the sheet renaming", "xl/workbook.xml",
       R"x(<sheet name="张三" sheetId="1"/><definedName name="张三">张三!$A$1</definedName>)x",
       R"x(<sheet name="张三" sheetId="1"/><definedName name="张三">[人名1]!$A$1</definedName>)x"},
      {"relationships stay", "word/_rels/document.xml.rels", R"x(<Relationship Target="张三.xml"/>)x",
       R"x(<Relationship Target="张三.xml"/>)x"},
      {"content types stay", "[Content_Types].xml", R"x(<Override PartName="/张三.xml"/>)x",
       R"x(<Override PartName="/张三.xml"/>)x"},
      {"numbers only whole, and never in attributes", "xl/charts/chart1.xml",
       R"x(<c:v>12.5</c:v><c:v> 12.5 </c:v><c:v>112.55</c:v><c:v>12.5%</c:v><c:pt v="12.5"/><a:t>约12.5吨</a:t>)x",
       R"x(<c:v>[数量1]</c:v><c:v> [数量1] </c:v><c:v>112.55</c:v><c:v>12.5%</c:v><c:pt v="12.5"/><a:t>约[数量1]吨</a:t>)x"},
      {"document properties are the scrubbing's", "docProps/app.xml", "<Pages>12.5</Pages><x>张三</x>",
       "<Pages>12.5</Pages><x>张三</x>"},
      {"a cut-off part", "customXml/item2.xml", R"x(<x a="张三)x", R"x(<x a="张三)x"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_texts(c.name, c.in, fake_mask), c.want) << c.why;
}

// A new sheet name must be valid and must not meet the name of another sheet; where the masked
// name fails on either count, the next free SheetN is taken.
TEST(OfficeXml, SheetNamesStayValidAndReferencesFollow) {
  // Sheet1 exists already, so the neutral names begin at Sheet2. The third sheet's name begins
  // with the whole name of the first, which would catch a rename that matches by prefix.
  const std::string workbook =
      R"x(<workbook><sheets><sheet name="张三" sheetId="1" r:id="rId1"/><sheet name="Data" sheetId="2" r:id="rId2"/>)x"
      R"x(<sheet name="张三 (2)" sheetId="3" r:id="rId3"/><sheet name="Sheet1" sheetId="4" r:id="rId4"/></sheets>)x"
      R"x(<definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">张三!$A$1:$D$5</definedName>)x"
      R"x(<definedName name="总计">'张三 (2)'!$B$2+Data!A1</definedName></definedNames></workbook>)x";
  // Placeholders hold brackets, so a masked sheet name becomes neutral; a user's own replacement
  // that makes a valid name is taken as it is.
  EXPECT_EQ(sheet_renames(workbook, fake_mask),
            (std::vector<SheetRename>{{"张三", "Sheet2"}, {"张三 (2)", "Sheet3"}}));
  // Data is to become Sheet1, a valid name held by the fourth sheet, so it falls back to Sheet2.
  const auto own = [](std::string_view t) { return t == "张三" ? std::string("某人") : t == "Data" ? std::string("Sheet1") : std::string(t); };
  EXPECT_EQ(sheet_renames(workbook, own),
            (std::vector<SheetRename>{{"张三", "某人"}, {"Data", "Sheet2"}}));  // Sheet1 is taken
  // Sheets that keep their name are left out of the list, so nothing to mask means an empty list.
  EXPECT_TRUE(sheet_renames(workbook, [](std::string_view t) { return std::string(t); }).empty());
  // Excel allows 31 characters in a sheet name, so 32 is the first length refused.
  const auto too_long = [](std::string_view t) { return t == "Data" ? std::string(32, 'x') : std::string(t); };
  EXPECT_EQ(sheet_renames(workbook, too_long), (std::vector<SheetRename>{{"Data", "Sheet2"}}));

  // The list fake_mask led to above, written out so that this half does not depend on
  // sheet_renames.
  const std::vector<SheetRename> renames{{"张三", "Sheet2"}, {"张三 (2)", "Sheet3"}};
  struct Case {
    std::string name, in, want;
  };
  // References get the new name in quotes even where the old one had none, while the name and
  // sheet attributes take it bare. A chart value in c:v is data, not a reference, and stays.
  const std::vector<Case> cases{
      {"xl/workbook.xml", workbook,
       R"x(<workbook><sheets><sheet name="Sheet2" sheetId="1" r:id="rId1"/><sheet name="Data" sheetId="2" r:id="rId2"/>)x"
       R"x(<sheet name="Sheet3" sheetId="3" r:id="rId3"/><sheet name="Sheet1" sheetId="4" r:id="rId4"/></sheets>)x"
       R"x(<definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">'Sheet2'!$A$1:$D$5</definedName>)x"
       R"x(<definedName name="总计">'Sheet3'!$B$2+Data!A1</definedName></definedNames></workbook>)x"},
      // A string in a formula is no reference; a longer sheet name that begins alike is another sheet.
      {"xl/worksheets/sheet2.xml", R"x(<c r="A1"><f>SUM(张三!A1:A3)&amp;"张三!"&amp;张三甲!A1</f><v>1</v></c>)x",
       R"x(<c r="A1"><f>SUM('Sheet2'!A1:A3)&amp;"张三!"&amp;张三甲!A1</f><v>1</v></c>)x"},
      {"xl/charts/chart1.xml", "<c:f>'张三'!$B$1:$B$3</c:f><c:v>张三!</c:v>",
       "<c:f>'Sheet2'!$B$1:$B$3</c:f><c:v>张三!</c:v>"},
      {"xl/worksheets/sheet2.xml", R"x(<hyperlink ref="A1" location="'张三 (2)'!A1"/>)x",
       R"x(<hyperlink ref="A1" location="'Sheet3'!A1"/>)x"},
      {"xl/pivotCache/pivotCacheDefinition1.xml", R"x(<worksheetSource ref="A1:B3" sheet="张三"/>)x",
       R"x(<worksheetSource ref="A1:B3" sheet="Sheet2"/>)x"},
      {"xl/_rels/workbook.xml.rels", R"x(<Relationship Target="张三!"/>)x", R"x(<Relationship Target="张三!"/>)x"},
  };
  for (const Case& c : cases) EXPECT_EQ(rename_sheets(c.name, c.in, renames), c.want) << c.name;
}

}  // namespace
}  // namespace varlo::office
