/*
 * Checks the text conversions between the page and the host. Messages from the page are parsed
 * into a PageCall, and answers go back as JSON with either an ok or an err key. The other tests
 * cover dialog filters and scripted dialog answers, dropped URIs, and the table of page files with
 * their content types. All of it works on plain strings, without a window.
 */
#include "host/bridge.h"

#include "commands/doc_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varlo::shell::host {
namespace {

namespace fs = std::filesystem;

TEST(PageCall, ReadsInvokeAndWriteTextAndRefusesTheRest) {
  auto call = parse_page_call(R"({"op":"invoke","cmd":"status","args":null})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->op, PageCall::Op::Invoke);
  EXPECT_EQ(call->cmd, "status");
  EXPECT_EQ(call->args, nlohmann::json::object());  // null arguments are none

  // Quotes, backslashes, a closing script tag and line breaks stay as they were.
  const std::string tricky = "a\"b\\c</script>\n\r\u2028d";
  // dump() does the escaping, so this checks that parsing gives back exactly the characters that
  // went in.
  nlohmann::json message = {{"op", "invoke"}, {"cmd", "x"}, {"args", {{"text", tricky}}}};
  call = parse_page_call(message.dump());
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args["text"], tricky);

  call = parse_page_call(R"({"op":"writeText","text":"剪贴板"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->op, PageCall::Op::WriteText);
  EXPECT_EQ(call->text, "剪贴板");

  // Refused are empty text, a non-object, a missing or non-string cmd, a missing text, an unknown
  // op, and anything after the closing brace.
  for (const char* bad : {"", "[]", "{\"op\":\"invoke\"}", "{\"op\":\"invoke\",\"cmd\":3}",
                          "{\"op\":\"writeText\"}", "{\"op\":\"eval\",\"cmd\":\"status\"}",
                          "{\"op\":\"invoke\",\"cmd\":\"status\"} trailing"}) {
    EXPECT_FALSE(parse_page_call(bad)) << bad;
  }
}

TEST(PageCall, RepliesCarryTheAnswerOrThePlainMessage) {
  EXPECT_EQ(reply_text(std::string(R"({"a":[1,"x"]})")), R"({"ok":{"a":[1,"x"]}})");
  EXPECT_EQ(reply_text(std::string("null")), R"({"ok":null})");
  // Parsed before comparing, so the test does not depend on how the quotes and the line break are
  // escaped.
  const auto err = nlohmann::json::parse(reply_text(std::unexpected(std::string("不能\"覆盖\"\n原文件"))));
  EXPECT_EQ(err, (nlohmann::json{{"err", "不能\"覆盖\"\n原文件"}}));
  // A message that is not valid UTF-8 still gives JSON text.
  EXPECT_TRUE(nlohmann::json::accept(reply_text(std::unexpected(std::string("bad \xff byte")))));
  // 0xc3 starts a two-byte UTF-8 sequence, but a space follows, so the sequence is broken.
  EXPECT_TRUE(nlohmann::json::accept(payload_text(std::string("bad \xc3 byte"))));
}

// Each letter becomes a bracket pair of its two cases and digits stay as they are: mp4 gives
// [mM][pP]4, which matches MP4 and Mp4. Inside brackets a star stands for itself.
TEST(Dialogs, PatternsMatchBothCasesOnly) {
  struct Case { const char* ext; const char* pattern; };
  for (const Case& c : std::initializer_list<Case>{
           {"pdf", "*.[pP][dD][fF]"},
           {"DOCX", "*.[dD][oO][cC][xX]"},
           {"mp4", "*.[mM][pP]4"},
           {"a*b", "*.[aA][*][bB]"},  // a glob character is not a wildcard here
       }) {
    EXPECT_EQ(any_case_glob(c.ext), c.pattern) << c.ext;
  }
}

TEST(Dialogs, ScriptedAnswersOneALine) {
  // The carriage return is dropped and blank lines, even those with spaces, are skipped, which
  // leaves three answers. The bar stays in the line here; answer_paths splits it later.
  const auto answers = parse_dialog_answers("/tmp/a.docx\r\n\n  \ncancel\n/x/1.txt|/x/2 b.txt");
  EXPECT_EQ(std::vector<std::string>(answers.begin(), answers.end()),
            (std::vector<std::string>{"/tmp/a.docx", "cancel", "/x/1.txt|/x/2 b.txt"}));
  EXPECT_EQ(answer_paths("/x/1.txt|/x/2 b.txt"), (std::vector<fs::path>{"/x/1.txt", "/x/2 b.txt"}));
  EXPECT_EQ(answer_paths("/only"), (std::vector<fs::path>{"/only"}));
}

TEST(Drops, OnlyLocalFilesBecomePaths) {
  const std::vector<std::string> uris{"file:///home/u/%E5%90%88%E5%90%8C%201.docx", "https://example.com/x.pdf",
                                      "file://otherhost/x.pdf", "file://localhost/tmp/b.pdf"};
  // A URI that is refused is left out without affecting the others, and the order of the rest is
  // kept.
  EXPECT_EQ(dropped_paths(uris), (std::vector<fs::path>{"/home/u/合同 1.docx", "/tmp/b.pdf"}));
}

TEST(PageFiles, OnlyTheFourFilesAreServed) {
  EXPECT_EQ(page_content_type("/index.html"), "text/html");
  EXPECT_EQ(page_content_type("/main.js"), "text/javascript");
  EXPECT_EQ(page_content_type("/style.css"), "text/css");
  EXPECT_EQ(page_content_type("/logo.png"), "image/png");
  // Matching is exact: no default page for "/", no other letter case, and no path clean-up before
  // the lookup.
  for (const char* other : {"/", "", "/bridge.js", "/INDEX.HTML", "/../index.html", "/index.html/", "index.html"})
    EXPECT_EQ(page_content_type(other), std::nullopt) << other;
}

}  // namespace
}  // namespace varlo::shell::host
