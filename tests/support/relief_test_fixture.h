// The fixture the tests of the relief tool share: a loaded plug-in, a fresh folder, and the
// pictures and folders seen as the tests compare them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/loaded_plugin.h"
#include "tests/support/picture_file.h"
#include "tests/support/rgb_image.h"
#include "tests/support/tool_run.h"

// What the Windows imaging component says when the system has no encoder for WebP, as stock
// Windows and Wine have none.
inline constexpr char kNoWebpEncoder[] = "this system has no WebP encoder";

RgbImage ColoursOf(const PictureFile& picture);
Bytes AlphaOf(const PictureFile& picture);
// The picture at `path` through this build's own readers, as the tool reads it.
std::optional<PictureFile> Decoded(const std::string& path);
// Each entry of a directory with its bytes, to show that nothing was added, left or changed.
std::string Snapshot(const std::string& directory);
// `text` with each `from` replaced by its `to`, in turn.
std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& by);

class ReliefTest : public LoadedPluginTest {
 protected:
  // What the plug-in makes of `picture`'s colours through the host library, with the
  // settings file `settings`.
  static RgbImage PluginRelief(const PictureFile& picture, const Bytes& settings);
  std::string Work(const std::string& name) const { return directory_.Path() + name; }
};
