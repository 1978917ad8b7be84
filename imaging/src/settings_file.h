// Reader for the per-user settings file that the application's store writes
// (docs/settings-file.md). The library needs only values of the product key,
// the lines before the first section.
#pragma once

#include <istream>
#include <optional>
#include <string>

namespace vm {

// ${XDG_CONFIG_HOME:-$HOME/.config}/Quillmarsh/Velumetric/settings.ini, or
// empty when neither variable gives a folder.
std::string settingsFilePath();

// The text (kind sz) of the product-key value `name` in the settings read from `in`;
// names compare case-insensitively and the first line of that name decides.
// Missing, or of another kind: nullopt.
std::optional<std::string> productKeyTextIn(std::istream& in, const std::string& name);

// The same, read from the settings file itself.
std::optional<std::string> productKeyText(const std::string& name);

}  // namespace vm
