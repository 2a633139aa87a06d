// Packages written by a real office suite: masked and restored copies must survive a round trip
// through our reader, and the masked copy must still convert in that suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapping.h"
#include "office.h"
#include "utf8.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;

// Text that must be gone from a masked copy, with the kind its span carries. The same list drives
// both sides of the test: `spans_for` turns it into the spans to mask, and the round trip then
// searches the masked text for each entry.
struct Needle {
  std::string text;
  Kind kind;
};

const std::vector<Needle>& needles() {
  static const std::vector<Needle> n{{"张三", Kind::Person},
                                     {"李四", Kind::Person},
                                     {"王五", Kind::Person},
                                     {"13812345678", Kind::Phone},
                                     {"zhangsan@example.com", Kind::Email},
                                     {"110101199003071234", Kind::IdNumber}};
  return n;
}

// Finds every occurrence of each needle and gives it as a span in characters, not bytes: `find`
// returns a byte offset, which `char_at` converts, and the length is `utf8::count`, so "张三" is 2
// long though it takes 6 bytes. Spans come out grouped by needle, not in text order.
std::vector<Span> spans_for(const std::string& text) {
  const CharText ct(text);
  std::vector<Span> spans;
  for (const Needle& n : needles())
    for (std::size_t at = text.find(n.text); at != std::string::npos; at = text.find(n.text, at + 1))
      spans.push_back({ct.char_at(at), ct.char_at(at) + utf8::count(n.text), n.kind, Source::Rule});
  return spans;
}

// Data of the first entry with that name, or an empty string when the package cannot be read or
// has no such entry. The metadata checks can therefore run over all three formats, though a
// spreadsheet has no `word/` part.
std::string entry(const std::string& package, std::string_view name) {
  const auto entries = zip::read(package);
  if (entries)
    for (const zip::Entry& e : *entries)
      if (e.name == name) return e.data;
  return {};
}

struct Fixture {
  const char* file;
  FileKind kind;
};
constexpr Fixture kFixtures[] = {
    {"sample.docx", FileKind::Word}, {"sample.xlsx", FileKind::Excel}, {"sample.pptx", FileKind::PowerPoint}};

fs::path fixture(const char* name) { return fs::path(VARLO_FIXTURES) / name; }

TEST(OfficeFixtures, MaskAndRestoreRoundTrip) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    auto doc = OfficeDoc::open(fixture(f.file));
    ASSERT_TRUE(doc) << doc.error().display();
    ASSERT_EQ(doc->kind, f.kind);
    // Without a known name in the text, there could be no spans and the checks below would prove
    // little.
    ASSERT_NE(doc->text.find("张三"), std::string::npos);

    // One table per fixture, shared by masking and restoring, so nothing carries over from the
    // previous document.
    Mapping table;
    const std::vector<Span> spans = spans_for(doc->text);
    auto masked = doc->write_masked(spans, table);
    ASSERT_TRUE(masked) << masked.error().display();
    // Counts occurrences, not distinct values: a name found twice and a phone number once make 3.
    EXPECT_EQ(masked->count, spans.size());
    // Reads the written bytes again, so the text that masking reports is compared with what the
    // package really holds.
    auto reopened = OfficeDoc::open_zip(f.kind, masked->bytes);
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_EQ(reopened->text, masked->text);
    for (const Needle& n : needles()) EXPECT_EQ(masked->text.find(n.text), std::string::npos) << n.text;
    // Nothing of the originals in the metadata or the link targets either.
    EXPECT_EQ(entry(masked->bytes, "docProps/core.xml").find("张三"), std::string::npos);
    EXPECT_EQ(entry(masked->bytes, "word/_rels/document.xml.rels").find("zhangsan@"), std::string::npos);

    // Restoring starts from the reopened copy and has only that and the table to work from.
    auto restored = reopened->write_restored(table);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->count, spans.size());
    auto back = OfficeDoc::open_zip(f.kind, restored->bytes);
    ASSERT_TRUE(back);
    // Compares extracted text, not package bytes.
    EXPECT_EQ(back->text, doc->text);
  }
}

TEST(OfficeFixtures, MaskedCopiesStillConvert) {
  if (std::system("command -v libreoffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "libreoffice is not installed";
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("varlo-convert-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.file);
    auto doc = OfficeDoc::open(fixture(f.file));
    ASSERT_TRUE(doc);
    Mapping table;
    auto masked = doc->write_masked(spans_for(doc->text), table);
    ASSERT_TRUE(masked);
    const fs::path copy = dir / (std::string("masked-") + f.file);
    ASSERT_TRUE(save_copy(fixture(f.file), copy, masked->bytes));
    // HOME and the profile both lie in `dir`, apart from the user's own settings. `timeout` ends a
    // hung conversion after 300 seconds with a non-zero status, which fails the check below.
    const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                            "' timeout 300 libreoffice -env:UserInstallation=file://" + dir.string() +
                            "/profile --headless --convert-to pdf --outdir '" + dir.string() + "' '" +
                            copy.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    fs::path pdf = copy;
    pdf.replace_extension(".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_GT(fs::file_size(pdf), 500u);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varlo
