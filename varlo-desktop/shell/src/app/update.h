// update.h — the self-update component: the manifest check, the download with progress, the
// minisign signature check, and the swap of the installed application folder; and the page's
// "check_update" and "install_update".
//
// The manifest is one JSON document ({"version" or "name", "notes", "pub_date", "platforms":
// {key: {"url", "signature"}}} or a top-level "url" and "signature"); the platform keys tried are
// "linux-x86_64-tar.gz" then "linux-x86_64". A release counts only when its semantic version is
// greater than the running one. The package is a .tar.gz of the application folder's content; its
// "signature" is the Base64 text of its minisign signature file, checked (key id, signature —
// plain Ed25519 or the prehashed BLAKE2b-512 form — and the global signature over the trusted
// comment) before anything is unpacked. It is unpacked beside the installed folder, which is then
// swapped by two renames, rolled back when the second fails. Every failure of the signature check
// has "signature" in its text; on any failure the installed folder is left as it was.
// Thread safety: the functions share no state; the stored update lives in AppState::update.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace varlo::shell {

class Dispatcher;

struct UpdateConfig {
  std::string manifest_url;          // https, its path ending in "/update/latest.json"
  std::string pubkey;                // Base64 of a minisign public-key file (152 characters)
  std::filesystem::path install_root;  // the application folder the package replaces
  // A download slower than 1 KB/s for this many seconds has stalled and fails.
  long stall_seconds = 30;
};

// The built-in source and key, and the folder this executable was installed into (the parent of
// the folder holding it).
UpdateConfig default_update_config();

// What a check found and an installation needs.
struct PendingUpdate {
  std::string current;
  std::string version;
  std::string notes;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

// The answer of "check_update": {"current","version","notes"} in this order.
struct UpdateInfo {
  std::string current;
  std::string version;
  std::string notes;
};
void to_json(nlohmann::ordered_json& j, const UpdateInfo& u);

// Compares two semantic versions (pre-release identifiers ordered as the standard says, build
// metadata ignored): negative, zero or positive. None when either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Reads the manifest; none when it offers nothing newer than `current`.
std::expected<std::optional<PendingUpdate>, std::string> check_for_update(const UpdateConfig& config,
                                                                          std::string_view current);

// Checks `file` against the minisign signature `signature_b64` made with the key `pubkey_b64`.
std::expected<void, std::string> verify_minisign(const std::filesystem::path& file,
                                                 std::string_view signature_b64,
                                                 std::string_view pubkey_b64);

// Unpacks the .tar.gz `archive` into the new folder `target`, refusing absolute names, "..",
// links leading outside `target`, and anything but files, folders and links.
std::expected<void, std::string> unpack_package(const std::filesystem::path& archive,
                                                const std::filesystem::path& target);

// Downloads `update` (https only; `progress` gets the bytes so far and the announced total),
// verifies it, unpacks it beside `config.install_root` and swaps it in.
std::expected<void, std::string> download_and_install(
    const UpdateConfig& config, const PendingUpdate& update,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress);

// "check_update" and "install_update" with the given source.
void register_update_commands(Dispatcher& d,
                              std::function<UpdateConfig()> config = default_update_config);

}  // namespace varlo::shell
