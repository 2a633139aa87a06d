// office_suite.h — hands written copies to the office suite (LibreOffice) to check that it opens
// them, for the tests that prove a copy is a valid document and not only one our reader takes.
//
// The suite is checked only where it is installed, and only in the optimised build: the
// sanitized build runs the same tests over the same copies, and each start of the suite costs
// seconds of CI time there for nothing new.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace varlo::testing {

// Why the suite is not checked here, or empty when it is.
inline std::string office_suite_skipped() {
#ifdef VARLO_SANITIZED_BUILD
  return "the office suite is checked in the optimised build only";
#else
  if (std::system("command -v libreoffice >/dev/null 2>&1") != 0) return "libreoffice is not installed";
  return {};
#endif
}

// Converts every file to PDF beside it in one run of the suite, with a profile of its own in
// `dir`; true when the suite ends without error.
inline bool office_suite_converts(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files) {
  std::string list;
  for (const auto& f : files) list += " '" + f.string() + "'";
  const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                          "' timeout 300 libreoffice -env:UserInstallation=file://" + dir.string() +
                          "/profile --headless --convert-to pdf --outdir '" + dir.string() + "'" + list +
                          " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Converts `files` as above and expects the run to succeed and a PDF of some substance beside
// each of them.
inline void expect_office_suite_opens(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files) {
  EXPECT_TRUE(office_suite_converts(dir, files));
  for (std::filesystem::path pdf : files) {
    pdf.replace_extension(".pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    EXPECT_GT(std::filesystem::file_size(pdf), 500u) << pdf;
  }
}

}  // namespace varlo::testing
