/*
 * Asks the kernel once through uname and answers both names as views into one static record, so
 * the views never point at a temporary.
 */
#include "core/identity.h"

#include <sys/utsname.h>

#include <cctype>
#include <string>

namespace varlo::shell {

namespace {

struct Uname {
  std::string os = "unknown";
  std::string arch = "unknown";
};

const Uname& uname_once() {
  static const Uname u = [] {
    Uname out;
    struct utsname buf {};
    if (::uname(&buf) != 0) return out;
    out.os = buf.sysname;
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : out.os) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.arch = buf.machine;
    return out;
  }();
  return u;
}

}  // namespace

std::string_view os_name() { return uname_once().os; }
std::string_view arch_name() { return uname_once().arch; }

}  // namespace varlo::shell
