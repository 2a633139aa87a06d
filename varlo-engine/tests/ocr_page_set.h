// ocr_page_set.h — rendered pages with known text for measuring how well OCR reads, and the
// character accuracy of a reading. Not part of the engine.
//
// The pages mix typefaces (hei, ming, kai, mono; Latin in serif, bold and mono), sizes from 20
// to 56 pixels, ruled tables, two columns, coloured ink, slanted scans and grey, noisy,
// low-contrast scans. Every page is drawn the same way on every run (fixed noise seeds), so two
// builds can be compared page by page. Fonts come from the Debian packages fonts-wqy-microhei,
// fonts-arphic-uming, fonts-arphic-ukai and fonts-dejavu-core; a page whose font is missing
// comes back empty.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "models/ocr.h"
#include "models/ocr_stages.h"
#include "ocr_render.h"

namespace varlo::testing {

struct FontFace {
  const char* path;
  int index = 0;
  auto operator<=>(const FontFace&) const = default;
};

inline constexpr FontFace kHei{kCjkFont, 0};
inline constexpr FontFace kHeiMono{kCjkFont, 1};
inline constexpr FontFace kMing{"/usr/share/fonts/truetype/arphic/uming.ttc", 0};
inline constexpr FontFace kKai{"/usr/share/fonts/truetype/arphic/ukai.ttc", 0};
inline constexpr FontFace kLatinSerif{"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 0};
inline constexpr FontFace kLatinBold{"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0};
inline constexpr FontFace kLatinMono{"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0};

using Rgb = std::array<std::uint8_t, 3>;

// One line as drawn: its text and the rectangle its row occupies (x0, top, x1, bottom).
struct DrawnLine {
  std::string text;
  int x0 = 0, top = 0, x1 = 0, bottom = 0;
};

struct SetPage {
  std::string name;
  RgbImage image;                 // empty when a font is missing
  std::vector<DrawnLine> lines;   // in reading order
};

namespace page_set_detail {

class Faces {
 public:
  Faces() { ok_ = FT_Init_FreeType(&lib_) == 0; }
  ~Faces() {
    for (auto& [key, face] : faces_) FT_Done_Face(face);
    if (ok_) FT_Done_FreeType(lib_);
  }
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;
  FT_Face get(FontFace f) {
    if (!ok_) return nullptr;
    if (auto it = faces_.find(f); it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(lib_, f.path, f.index, &face)) return nullptr;
    faces_[f] = face;
    return face;
  }

 private:
  FT_Library lib_ = nullptr;
  bool ok_ = false;
  std::map<FontFace, FT_Face> faces_;
};

// A small fixed-seed generator, so noise is the same on every run and machine.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
  int uniform(int lo, int hi) { return lo + static_cast<int>((next() >> 8) % (hi - lo + 1)); }
};

}  // namespace page_set_detail

// Draws a page line by line; `finish` applies the scan effects and answers the page.
class PageBuilder {
 public:
  PageBuilder(std::string name, std::uint32_t width, std::uint32_t height, Rgb paper = {255, 255, 255})
      : page_{std::move(name), RgbImage{width, height, {}}, {}} {
    page_.image.pixels.resize(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < page_.image.pixels.size(); i += 3)
      std::copy(paper.begin(), paper.end(), page_.image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
  }

  // Draws `text` with its left edge at x on `baseline`; CJK and everything the Latin face lacks
  // in `face`, Latin letters, digits and ASCII signs in `latin` (or `face` when none).
  // Answers the pen position after the text.
  int text(std::string_view text, int x, int baseline, int size, FontFace face,
           const FontFace* latin = nullptr, Rgb ink = {0, 0, 0}, bool record = true) {
    int pen = x;
    for (char32_t c : utf8::decode(text)) {
      FT_Face f = nullptr;
      if (latin && c < 0x2000) f = glyph_face(*latin, c, size);
      if (!f) f = glyph_face(face, c, size);
      if (!f) f = glyph_face(kHei, c, size);
      if (!f) {
        missing_font_ = true;
        continue;
      }
      if (FT_Load_Char(f, c, FT_LOAD_RENDER)) continue;
      blit(f->glyph, pen, baseline, ink);
      pen += static_cast<int>(f->glyph->advance.x >> 6);
    }
    if (record)
      page_.lines.push_back({std::string(text), x, baseline - size, pen, baseline + size / 3});
    return pen;
  }

  // A dark rectangle: table rules, underlines.
  void rule(int x0, int y0, int x1, int y1, Rgb ink = {0, 0, 0}) {
    for (int y = std::max(y0, 0); y < std::min<int>(y1, page_.image.height); ++y)
      for (int x = std::max(x0, 0); x < std::min<int>(x1, page_.image.width); ++x)
        std::copy(ink.begin(), ink.end(), at(x, y));
  }

  // A ruled table: rows of cells, the columns `widths` wide, each row `row_h` high, text at
  // `size` inset by a quarter of the size.
  void table(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& widths,
             int x, int y, int row_h, int size, FontFace face, const FontFace* latin = nullptr) {
    int total = 0;
    for (int w : widths) total += w;
    for (std::size_t r = 0; r <= rows.size(); ++r) rule(x, y + static_cast<int>(r) * row_h - 1, x + total + 1, y + static_cast<int>(r) * row_h + 1);
    for (int cx = x, c = 0; c <= static_cast<int>(widths.size()); ++c) {
      rule(cx - 1, y, cx + 1, y + static_cast<int>(rows.size()) * row_h);
      if (c < static_cast<int>(widths.size())) cx += widths[c];
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      int cx = x;
      const int baseline = y + static_cast<int>(r) * row_h + (row_h + size * 3 / 4) / 2;
      for (std::size_t c = 0; c < rows[r].size() && c < widths.size(); ++c) {
        text(rows[r][c], cx + size / 4, baseline, size, face, latin);
        cx += widths[c];
      }
    }
  }

  // Scan effects, in this order: a box blur of radius `blur`, noise of ± `noise` on every
  // pixel, `specks` dark specks, and a turn by `degrees` (text then falls to the right for
  // negative angles).
  SetPage finish(int blur = 0, int noise = 0, int specks = 0, float degrees = 0,
                 std::uint32_t seed = 1) && {
    if (missing_font_) return {page_.name, {}, {}};
    RgbImage& img = page_.image;
    for (int pass = 0; pass < blur; ++pass) box_blur();
    page_set_detail::Lcg rng{seed};
    if (noise > 0)
      for (std::uint8_t& v : img.pixels) v = static_cast<std::uint8_t>(std::clamp(v + rng.uniform(-noise, noise), 0, 255));
    for (int k = 0; k < specks; ++k) {
      const int x = rng.uniform(0, static_cast<int>(img.width) - 3);
      const int y = rng.uniform(0, static_cast<int>(img.height) - 3);
      const int s = rng.uniform(1, 3);
      rule(x, y, x + s, y + s, {60, 60, 60});
    }
    if (degrees != 0) img = ocr::rotate(img, degrees);
    return std::move(page_);
  }

 private:
  FT_Face glyph_face(FontFace want, char32_t c, int size) {
    FT_Face f = faces_.get(want);
    if (!f || FT_Get_Char_Index(f, c) == 0) return nullptr;
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size))) return nullptr;
    return f;
  }

  std::uint8_t* at(int x, int y) {
    return &page_.image.pixels[(static_cast<std::size_t>(y) * page_.image.width + static_cast<std::size_t>(x)) * 3];
  }

  void blit(const FT_GlyphSlot g, int pen, int baseline, Rgb ink) {
    for (unsigned row = 0; row < g->bitmap.rows; ++row)
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        const int x = pen + g->bitmap_left + static_cast<int>(col);
        const int y = baseline - g->bitmap_top + static_cast<int>(row);
        if (x < 0 || y < 0 || x >= static_cast<int>(page_.image.width) ||
            y >= static_cast<int>(page_.image.height))
          continue;
        const int cover = g->bitmap.buffer[static_cast<int>(row) * g->bitmap.pitch + static_cast<int>(col)];
        std::uint8_t* p = at(x, y);
        for (int ch = 0; ch < 3; ++ch)
          p[ch] = static_cast<std::uint8_t>((p[ch] * (255 - cover) + ink[ch] * cover) / 255);
      }
  }

  void box_blur() {
    RgbImage& img = page_.image;
    const std::vector<std::uint8_t> src = img.pixels;
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    for (int y = 1; y + 1 < h; ++y)
      for (int x = 1; x + 1 < w; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          int sum = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              sum += src[(static_cast<std::size_t>(y + dy) * img.width + static_cast<std::size_t>(x + dx)) * 3 + ch];
          img.pixels[(static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 3 + ch] =
              static_cast<std::uint8_t>(sum / 9);
        }
  }

  page_set_detail::Faces faces_;
  SetPage page_;
  bool missing_font_ = false;
};

// Draws `texts` one below the other from `top`, `gap` pixels from baseline to baseline.
inline void lines(PageBuilder& b, const std::vector<std::string>& texts, int x, int top, int gap,
                  int size, FontFace face, const FontFace* latin = nullptr, Rgb ink = {0, 0, 0}) {
  int baseline = top + size;
  for (const std::string& t : texts) {
    b.text(t, x, baseline, size, face, latin, ink);
    baseline += gap;
  }
}

// The page set: 22 pages, A4 at 150 dpi (1240 × 1754) or half of it (1240 × 877).
inline std::vector<SetPage> page_set() {
  constexpr std::uint32_t W = 1240, A4 = 1754, HALF = 877;
  std::vector<SetPage> pages;

  {  // 1. The benchmark's contract page.
    PageBuilder b("contract-hei-36", W, A4);
    for (const PageLine& l : sample_lines()) b.text(l.text, l.x, l.baseline, 36, kHei);
    pages.push_back(std::move(b).finish());
  }
  {  // 2. A résumé in ming with serif Latin.
    PageBuilder b("resume-ming-32", W, A4);
    lines(b, {"个人简历", "姓名：李秀英    性别：女    出生年月：1992年11月",
              "籍贯：湖南省长沙市    民族：汉族", "身份证号：430102199211085527",
              "手机：15974231186    电子邮箱：lixiuying92@163.com",
              "现住址：广东省深圳市南山区科技园南区高新南七道18号",
              "教育经历：2010年9月至2014年6月  中南大学  会计学  本科",
              "工作经历：2014年7月至今  深圳市华创会计师事务所  审计助理、项目经理",
              "专业技能：熟悉企业会计准则，持有注册会计师证书（CPA）",
              "English: CET-6, fluent in reading audit reports.",
              "自我评价：工作认真负责，善于沟通，能承受较大工作压力。"},
          110, 120, 76, 32, kMing, &kLatinSerif);
    pages.push_back(std::move(b).finish());
  }
  {  // 3. An invoice with a ruled table.
    PageBuilder b("invoice-table-hei-28", W, A4);
    lines(b, {"增值税普通发票", "购买方：杭州明远贸易有限公司", "纳税人识别号：91330106MA2H3K7X5P",
              "开票日期：2024年05月20日"},
          100, 100, 64, 30, kHei);
    b.table({{"货物名称", "规格", "数量", "单价", "金额"},
             {"办公桌", "1.4米", "4", "860.00", "3440.00"},
             {"人体工学椅", "黑色", "6", "520.00", "3120.00"},
             {"打印纸", "A4 70g", "20", "23.50", "470.00"},
             {"墨盒", "HP-680", "8", "95.00", "760.00"},
             {"合计", "", "", "", "7790.00"}},
            {320, 220, 140, 200, 220}, 100, 420, 64, 28, kHei);
    lines(b, {"销售方：上海启航办公用品有限公司", "开户行及账号：中国工商银行上海徐汇支行 1001244309006617724",
              "收款人：王芳    复核：陈建国    开票人：赵磊"},
          100, 860, 64, 28, kHei);
    pages.push_back(std::move(b).finish());
  }
  {  // 4. A bank form in kai.
    PageBuilder b("bank-form-kai-34", W, A4);
    lines(b, {"个人银行结算账户申请书", "申请人姓名：周志强", "证件类型：居民身份证",
              "证件号码：110105198507214419", "联系电话：010-62758893  手机：13601127745",
              "通讯地址：北京市朝阳区建国路88号现代城5号楼1203室", "邮政编码：100022",
              "开户网点：中国建设银行北京朝阳支行", "申请日期：2023年12月8日"},
          110, 130, 84, 34, kKai);
    pages.push_back(std::move(b).finish());
  }
  {  // 5. Small dense print.
    PageBuilder b("notice-small-hei-22", W, A4);
    std::vector<std::string> t;
    for (int i = 0; i < 4; ++i) {
      t.push_back("根据《中华人民共和国个人信息保护法》的规定，处理个人信息应当具有明确、合理的目的，");
      t.push_back("并应当与处理目的直接相关，采取对个人权益影响最小的方式。收集个人信息，应当限于");
      t.push_back("实现处理目的的最小范围，不得过度收集个人信息。联系人：孙丽 电话 021-55236671。");
    }
    lines(b, t, 90, 110, 46, 22, kHei);
    pages.push_back(std::move(b).finish());
  }
  {  // 6. Large headings over body text.
    PageBuilder b("headings-56-30", W, HALF);
    b.text("员工入职登记表", 330, 150, 56, kHei);
    b.text("第一部分  基本信息", 100, 260, 44, kMing);
    lines(b, {"姓名：刘洋  工号：E20240317", "部门：研发中心  入职日期：2024年3月18日",
              "紧急联系人：刘建华  电话：18622019843"},
          100, 320, 70, 30, kHei);
    pages.push_back(std::move(b).finish());
  }
  {  // 7. A mail with serif Latin mixed into Chinese.
    PageBuilder b("mail-mixed-serif-30", W, HALF);
    lines(b, {"From: Chen Jing <chen.jing@sinotrade.com.cn>", "To: Michael Brown <m.brown@globex.co.uk>",
              "Subject: 合同续签事宜 Contract renewal", "Brown先生您好：附件为2025年度供货合同草案，",
              "请于6月30日前回复。Phone: +86 21 6888 1234", "Best regards, 陈静 / Sales Manager"},
          90, 90, 72, 30, kHei, &kLatinSerif);
    pages.push_back(std::move(b).finish());
  }
  {  // 8. Codes in monospace.
    PageBuilder b("codes-mono-30", W, HALF);
    lines(b, {"订单号：SO-20240611-00872", "运单号：SF1408833520675", "车牌号：沪A·7K29P",
              "MAC 00:1A:2B:3C:4D:5E  IP 192.168.10.254", "统一社会信用代码 91440300MA5FUT3W2L",
              "护照号码 E52819473  有效期至 2031-04-09"},
          90, 90, 80, 30, kHeiMono, &kLatinMono);
    pages.push_back(std::move(b).finish());
  }
  {  // 9. A roster table in ming.
    PageBuilder b("roster-table-ming-26", W, A4);
    b.text("2024年度优秀员工名单", 380, 130, 40, kMing);
    b.table({{"姓名", "部门", "手机号码", "身份证号"},
             {"张敏", "财务部", "13912876654", "320106198803124426"},
             {"黄海涛", "销售部", "15821094437", "310115199107253817"},
             {"吴婷婷", "人事部", "18017763320", "350203199512016628"},
             {"郑伟", "技术部", "13764420981", "440304198912305515"},
             {"马丽娟", "行政部", "15900872356", "370102199304186649"},
             {"杨帆", "市场部", "17717326648", "510107199608097733"}},
            {180, 180, 300, 420}, 80, 220, 70, 26, kMing, &kLatinSerif);
    pages.push_back(std::move(b).finish());
  }
  {  // 10. A scan fed in at a slant of 2.5°.
    PageBuilder b("slanted-2.5", W, HALF);
    lines(b, {"房屋租赁合同", "出租方：许国平  身份证号 420106197603154413", "承租方：林晓东  电话 13377809126",
              "房屋地址：武汉市武昌区中北路108号2栋", "月租金人民币3800元，押一付三。"},
          110, 110, 90, 34, kHei);
    pages.push_back(std::move(b).finish(0, 0, 0, -2.5f));
  }
  {  // 11. A scan slanted the other way by 4°.
    PageBuilder b("slanted-minus-4", W, HALF);
    lines(b, {"快递签收单", "收件人：韩雪  电话 15601758290", "地址：天津市南开区卫津路94号",
              "寄件人：高明  电话 13820457713", "物品：文件  重量 0.5kg"},
          110, 110, 90, 34, kMing);
    pages.push_back(std::move(b).finish(0, 0, 0, 4.0f));
  }
  {  // 12. A low-contrast scan: grey ink on grey paper, noise.
    PageBuilder b("low-contrast-grey", W, A4, {205, 205, 200});
    lines(b, {"病历记录", "患者姓名：邓秀兰  性别：女  年龄：67岁", "住院号：ZY2024008817",
              "联系电话：13508426637", "家庭住址：四川省成都市锦江区红星路三段16号",
              "诊断：2型糖尿病，高血压2级", "主治医师：谭志远", "入院日期：2024年2月11日"},
          110, 140, 90, 32, kHei, nullptr, {125, 125, 125});
    pages.push_back(std::move(b).finish(1, 12, 0, 0, 12));
  }
  {  // 13. A faded copy: light ink, blur.
    PageBuilder b("faded-copy", W, HALF, {240, 238, 230});
    lines(b, {"学生信息登记", "姓名：曹子涵  学号：2021301452", "学院：计算机科学与技术学院",
              "家长电话：13970145528", "宿舍：西区6栋412"},
          110, 110, 86, 32, kMing, nullptr, {150, 150, 155});
    pages.push_back(std::move(b).finish(2, 6, 0, 0, 13));
  }
  {  // 14. Two columns.
    PageBuilder b("two-columns", W, HALF);
    int baseline = 130;
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"甲方：宁波港湾物流有限公司", "乙方：钱晓峰"}, {"法定代表人：董建新", "身份证号：330203198207110936"},
        {"电话：0574-87326650", "电话：13857420019"}, {"地址：宁波市北仑区新碶街道", "地址：宁波市海曙区中山西路"}};
    for (const auto& [left, right] : rows) {
      b.text(left, 80, baseline, 28, kHei);
      b.text(right, 680, baseline, 28, kHei);
      baseline += 80;
    }
    pages.push_back(std::move(b).finish());
  }
  {  // 15. An address list in kai, larger.
    PageBuilder b("addresses-kai-40", W, HALF);
    lines(b, {"通讯录", "唐明  13512349876  南京市鼓楼区中山路321号", "冯静  18951763302  苏州市姑苏区人民路1150号",
              "蒋磊  15262198874  无锡市梁溪区解放南路77号", "沈悦  13776540291  常州市天宁区延陵西路25号"},
          80, 100, 110, 40, kKai);
    pages.push_back(std::move(b).finish());
  }
  {  // 16. A medical certificate in ming, 28 pixels.
    PageBuilder b("certificate-ming-28", W, HALF);
    lines(b, {"诊断证明书", "兹证明患者罗建军，男，45岁，身份证号 500103197904226614，",
              "于2024年4月2日至4月9日在我院骨科住院治疗，诊断为腰椎间盘突出症。",
              "建议休息两周。医生签名：邱文博  日期：2024年4月9日", "重庆市第一人民医院（盖章）"},
          90, 110, 80, 28, kMing);
    pages.push_back(std::move(b).finish());
  }
  {  // 17. A delivery note with mixed sizes on one page.
    PageBuilder b("delivery-mixed-sizes", W, HALF);
    b.text("顺丰速运  电子面单", 90, 110, 48, kHei);
    b.text("收：魏晨曦 18600031274", 90, 220, 40, kHei);
    b.text("北京市西城区金融大街35号国际企业大厦C座", 90, 290, 26, kHei);
    b.text("寄：姚丽萍 13918275504  上海市静安区南京西路1266号", 90, 360, 24, kHei);
    b.text("运单号 SF7021456938120  重量 1.2kg  费用 23元", 90, 430, 22, kHei);
    pages.push_back(std::move(b).finish());
  }
  {  // 18. Coloured ink: blue text and a red line.
    PageBuilder b("coloured-ink", W, HALF);
    lines(b, {"会议通知", "各部门负责人：定于2024年7月5日下午2点在三楼会议室召开季度工作会议。",
              "联系人：段晓梅  分机 8026"},
          90, 110, 86, 30, kHei, nullptr, {20, 40, 160});
    b.text("签收人：龙海波  日期：7月3日", 90, 460, 30, kHei, nullptr, {190, 20, 20});
    pages.push_back(std::move(b).finish());
  }
  {  // 19. Dense small ming.
    PageBuilder b("dense-ming-20", W, HALF);
    std::vector<std::string> t;
    for (int i = 0; i < 3; ++i) {
      t.push_back("第" + std::to_string(i + 1) + "条 乙方应对在履行本合同过程中知悉的甲方商业秘密和客户个人信息严格保密，");
      t.push_back("未经甲方书面同意，不得向任何第三方披露。违反本条约定的，应赔偿甲方因此遭受的全部损失。");
    }
    lines(b, t, 80, 90, 44, 20, kMing);
    pages.push_back(std::move(b).finish());
  }
  {  // 20. A chat transcript with bold Latin.
    PageBuilder b("chat-bold-latin", W, HALF);
    lines(b, {"[10:21] 小李：王总，发票抬头是“成都云图科技有限公司”吗？", "[10:23] 王总：对，税号 915101006908763217",
              "[10:24] 小李：好的，发到 wang@yuntu-tech.cn 可以吗", "[10:26] 王总：可以，手机 13088015567 随时联系",
              "[10:30] Kevin: OK, order #A-3391 shipped today."},
          70, 100, 84, 28, kHei, &kLatinBold);
    pages.push_back(std::move(b).finish());
  }
  {  // 21. A noisy scan with specks.
    PageBuilder b("noisy-specks", W, HALF, {250, 250, 250});
    lines(b, {"授权委托书", "委托人：贺春燕  身份证号 610103198612082446", "受托人：田立新  电话 18729036615",
              "委托事项：代为办理房产过户手续", "委托期限：2024年8月1日至2024年8月31日"},
          100, 110, 88, 32, kMing);
    pages.push_back(std::move(b).finish(0, 18, 600, 0, 21));
  }
  {  // 22. A low-contrast scan at a slant.
    PageBuilder b("low-contrast-slanted", W, HALF, {215, 212, 205});
    lines(b, {"车辆登记信息", "车主：方志明  身份证号 450103198011276635", "号牌号码：桂A·D5829",
              "车辆识别代号 LSVAM4187C2184467", "登记日期：2019年10月14日"},
          110, 110, 90, 32, kHei, nullptr, {110, 110, 110});
    pages.push_back(std::move(b).finish(1, 10, 0, -1.8f, 22));
  }
  return pages;
}

// --- Scoring ---------------------------------------------------------------------------------

// Text as compared: no white space, full-width ASCII forms as their ASCII letters.
inline std::u32string comparable(std::string_view s) {
  std::u32string out;
  for (char32_t c : utf8::decode(s)) {
    if (utf8::is_space(c) || c == U'\u3000') continue;
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    out.push_back(c);
  }
  return out;
}

struct PageScore {
  std::size_t wrong = 0;   // edits (missed, wrong or extra characters)
  std::size_t total = 0;   // characters drawn
  double accuracy() const {
    return total == 0 ? 1.0 : 1.0 - static_cast<double>(std::min(wrong, total)) / static_cast<double>(total);
  }
};

// Drawn lines that share a row (same top, as in tables and columns) form one row, read left to
// right; a recognised line belongs to the row its vertical centre lies in. Each row's text is
// compared with the recognised lines of that row, left to right; recognised characters outside
// every row count as wrong.
inline PageScore score_page(const std::vector<DrawnLine>& drawn, const std::vector<TextLine>& got) {
  struct Row { int top, bottom; std::vector<const DrawnLine*> cells; std::vector<const TextLine*> read; };
  std::vector<Row> rows;
  for (const DrawnLine& d : drawn) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.top == d.top; });
    if (it == rows.end()) rows.push_back({d.top, d.bottom, {&d}, {}});
    else it->cells.push_back(&d);
  }
  PageScore s;
  for (const TextLine& l : got) {
    const int centre = static_cast<int>(l.bbox[1] + l.bbox[3]) / 2;
    Row* best = nullptr;
    int best_gap = 1 << 30;
    for (Row& r : rows) {
      const int pad = (r.bottom - r.top) / 4;
      const int gap = centre < r.top - pad ? r.top - pad - centre : centre >= r.bottom + pad ? centre - r.bottom - pad + 1 : 0;
      if (gap == 0 && std::abs(centre - (r.top + r.bottom) / 2) < best_gap) {
        best_gap = std::abs(centre - (r.top + r.bottom) / 2);
        best = &r;
      }
    }
    if (best) best->read.push_back(&l);
    else s.wrong += comparable(l.text).size();
  }
  for (Row& r : rows) {
    std::sort(r.cells.begin(), r.cells.end(), [](auto* a, auto* b) { return a->x0 < b->x0; });
    std::sort(r.read.begin(), r.read.end(), [](auto* a, auto* b) { return a->bbox[0] < b->bbox[0]; });
    std::string want, read;
    for (const DrawnLine* d : r.cells) want += d->text;
    for (const TextLine* l : r.read) read += l->text;
    const std::u32string w = comparable(want);
    s.wrong += edit_distance(w, comparable(read));
    s.total += w.size();
  }
  return s;
}

}  // namespace varlo::testing
