// update.h — the self-update component: the manifest check, the download with progress, the
// minisign signature check, and the swap of the application folder; and the page's
// "check_update" and "install_update".
//
// The manifest is one JSON document ({"version" or "name", "notes", "pub_date", "platforms":
// {key: {"url", "signature"}}} or a top-level "url" and "signature"); the platform keys tried are
// "linux-x86_64-tar.gz" then "linux-x86_64". A release counts only when its semantic version is
// greater than the running one. The package is a .tar.gz of the application folder's content,
// marker included; its "signature" is the Base64 text of its minisign signature file, checked (key
// id, signature — plain Ed25519 or the prehashed BLAKE2b-512 form — and the global signature over
// the trusted comment) before anything is unpacked. The trusted comment must name the offered
// version as "version:<v>", so an old signed package cannot be passed off as a new one.
//
// Only the application folder is ever replaced: the folder <f> with <f>/bin/varlo-desktop being
// the running executable (links resolved) and <f> holding the marker file that the installation
// writes (`kAppFolderMarker`). Anything else — a build folder, a package manager's install, a
// copied executable — is refused before any download. The package is unpacked beside <f>, must
// carry the marker, and its bin/varlo-desktop must answer "--version" with the offered version;
// then <f> is renamed to <f>.previous and the new folder (given <f>'s mode) renamed into place,
// and asked "--version" once more where the restart will run it; when that fails the old folder
// goes back and the failure is answered. The new version removes <f>.previous once it has
// started; a restart whose exec fails puts it back (roll_back_update).
// Every failure of the signature check has "signature" in its text; on any failure before the
// swap nothing on disk has changed but temporary files beside <f>, which are removed.
// Thread safety: the functions share no state but the driver's overrides (set before any command
// runs); the stored update lives in AppState::update.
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

// The marker file in the root of the application folder, and the first line of its content.
inline constexpr std::string_view kAppFolderMarker = ".varlo-app-folder";
inline constexpr std::string_view kAppFolderMarkerLine = "app.varlo.desensitize application folder";
// The refusal when the running executable is not in an application folder of its own.
inline constexpr std::string_view kNotSelfUpdating = "这种安装方式不能自动更新，请用安装包更新";

struct UpdateConfig {
  std::string manifest_url;          // https, its path ending in "/update/latest.json"
  std::string pubkey;                // Base64 of a minisign public-key file (152 characters)
  std::filesystem::path executable;  // the running executable, as the updater sees it
  // A download slower than 1 KB/s for this many seconds has stalled and fails.
  long stall_seconds = 30;
  // Answers larger than these fail as soon as the excess arrives.
  std::uint64_t max_manifest_bytes = 1ull << 20;
  std::uint64_t max_package_bytes = 512ull << 20;
  // The new version's "--version" must answer within this time.
  long version_check_seconds = 30;
};

// The built-in source and key and this process's executable, each replaced by a non-empty field
// of the overrides, if any were set.
UpdateConfig default_update_config();
// The headless driver's --update-source, --update-key and --as-executable; set once, before any
// command runs. The window never sets them.
void override_update_config(UpdateConfig overrides);

// The application folder of `executable`: with every link resolved the executable is
// <folder>/bin/<name>, and <folder> holds the marker as a regular file whose first line is
// `kAppFolderMarkerLine`. The error says which of these does not hold.
std::expected<std::filesystem::path, std::string> application_folder(
    const std::filesystem::path& executable);

// Whether `folder` (not a link) holds the marker.
bool carries_marker(const std::filesystem::path& folder);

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

// Checks `file` against the minisign signature `signature_b64` made with the key `pubkey_b64`;
// answers the trusted comment the signature covers.
std::expected<std::string, std::string> verify_minisign(const std::filesystem::path& file,
                                                 std::string_view signature_b64,
                                                 std::string_view pubkey_b64);

// Unpacks the .tar.gz `archive` into the new folder `target`, refusing absolute names, "..",
// anything but files, folders and links, and links leading outside `target` — resolved on disk,
// through the links unpacked before them and, once all is unpacked, through every link.
std::expected<void, std::string> unpack_package(const std::filesystem::path& archive,
                                                const std::filesystem::path& target);

// Checks that the running executable's application folder may be replaced, downloads `update`
// (https only; `progress` gets the bytes so far and the announced total), verifies it and its
// signed version, unpacks it beside the folder, checks the new version and swaps it in. Answers
// the application folder, whose previous version is then <folder>.previous.
std::expected<std::filesystem::path, std::string> download_and_install(
    const UpdateConfig& config, const PendingUpdate& update,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress);

// Puts <folder>.previous back in place of `folder` after a swap whose new version could not be
// started; the new version is removed.
std::expected<void, std::string> roll_back_update(const std::filesystem::path& folder);

// Called once a version has started: removes <folder>.previous that the update installing it left
// beside the application folder of `executable`. Nothing happens outside an application folder.
void remove_previous_version(const std::filesystem::path& executable);

// "check_update" and "install_update" with the given source.
void register_update_commands(Dispatcher& d,
                              std::function<UpdateConfig()> config = default_update_config);

}  // namespace varlo::shell
