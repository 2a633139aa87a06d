/*
 * Tests read_ppt on record streams built in memory and wrapped in a compound file by ppt_file.
 * Nested containers and text atoms stand for the slide list, slides, notes and masters, and the
 * tests compare which texts are kept, on which slide and in what order. The remaining tests cover
 * nesting depth, false lengths and missing streams.
 */
#include <gtest/gtest.h>

#include "documents/legacy.h"
#include "legacy_writer.h"

using namespace std::string_literals;

namespace varlo::legacy {
namespace {

using testing::le32;
using testing::ppt_bytes;
using testing::ppt_chars;
using testing::ppt_container;
using testing::ppt_file;
using testing::ppt_rec;

std::vector<Slide> slides_of(const std::string& stream) {
  auto r = read_ppt(ppt_file(stream));
  EXPECT_TRUE(r) << r.error();
  return r.value_or(std::vector<Slide>{});
}

TEST(ReadPpt, SlideListSlidesAndNotes) {
  // In the slide list each of these records starts a new slide, and the texts after it belong to
  // that slide.
  const std::string persist = ppt_rec(1011, std::string(20, '\0'));
  // The last argument tells the lists apart: 0 holds slides, 2 holds notes, and the texts of list
  // 1 are ignored.
  const std::string doc = ppt_container(
      1000, ppt_container(4080, persist + ppt_chars("标题一") + ppt_chars("正文\r第二行") +
                                    persist + ppt_chars("标题二"), 0) +
                ppt_container(4080, persist + ppt_chars("母版列表的备注"), 2) +
                ppt_container(4080, persist + ppt_chars("不要的"), 1) +
                ppt_container(1016, ppt_chars("母版文字")));
  // The repeated title is kept once, and texts that are blank or only an asterisk are dropped.
  // Byte 0x0B becomes a line break.
  const std::string slide = ppt_container(
      1006, ppt_container(1036, ppt_chars("幻灯片里的标题") + ppt_chars("幻灯片里的标题") +
                                    ppt_chars("  *  ") + ppt_chars(" \u3000") +
                                    ppt_bytes("Caf\xE9 \x93x\x94\x0By")));
  const std::string notes = ppt_container(1008, ppt_chars("讲稿：张三") + ppt_chars("*"));
  const std::string handout = ppt_container(4041, ppt_chars("讲义"));
  // Notes from both places are gathered in one last slide under a heading; the handout's text is
  // left out.
  EXPECT_EQ(slides_of(doc + slide + notes + handout),
            (std::vector<Slide>{
                {"标题一", "正文\n第二行"},
                {"标题二"},
                {"幻灯片里的标题", "Café “x”\ny"},
                {"【演讲者备注】", "母版列表的备注", "讲稿：张三"},
            }));
}

TEST(ReadPpt, TextBeforeAnySlideStartsOne) {
  EXPECT_EQ(slides_of(ppt_chars("孤立") + ppt_bytes("\xEF\xBB\xBF\xE4\xB8\xAD")),
            (std::vector<Slide>{{"孤立", "中"}}));
  // No notes: no notes slide; nothing at all: no slide.
  EXPECT_TRUE(slides_of(ppt_container(1000, "")).empty());
}

TEST(ReadPpt, NestingBeyondSixtyFourLevelsIsNotEntered) {
  // Each pass adds one container around the text atom, so 64 is the deepest level still read.
  auto nested = [](int levels) {
    std::string s = ppt_chars("深处");
    for (int i = 0; i < levels; ++i) s = ppt_container(1000, s);
    return s;
  };
  EXPECT_EQ(slides_of(nested(64)), (std::vector<Slide>{{"深处"}}));
  EXPECT_TRUE(slides_of(nested(65)).empty());
}

TEST(ReadPpt, LengthsBeyondTheEnclosingRecordAreCut) {
  // The container claims more than the stream holds; its atom is still read, and an atom whose
  // length runs past its container is cut at the container's end.
  std::string inner = ppt_chars("ab");
  // Bytes 4 to 7 of a record header hold its length. The atom claims 1000 bytes but really has 4.
  inner.replace(4, 4, le32(1000));
  std::string doc = ppt_container(1000, inner + "\x01\x02\x03"s);
  doc.replace(4, 4, le32(0x7FFFFFFF));
  const auto slides = slides_of(doc);
  ASSERT_EQ(slides.size(), 1u);
  // Only the start is compared, because the cut atom also takes in the three stray bytes behind
  // it.
  EXPECT_EQ(slides[0][0].substr(0, 2), "ab");
}

TEST(ReadPpt, Errors) {
  EXPECT_EQ(read_ppt("short").error(), "不是 Office 97-2003 文件");
  EXPECT_EQ(read_ppt(testing::make_cfb({{"Current User", "x"}}).bytes).error(),
            "文件里缺少 PowerPoint Document");
}

}  // namespace
}  // namespace varlo::legacy
