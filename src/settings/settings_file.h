// The settings file of the desktop face (config.ini) and command-line profiles.
#pragma once

#include "settings/settings.h"

#include <string>

namespace pictavon {

/// The path of the settings file: $XDG_CONFIG_HOME (when set to an absolute path),
/// else $HOME/.config, then Brenvale/quillmer/config.ini. Missing folders on the way
/// are created; a folder that cannot be created is not reported.
std::string DefaultConfigPath();

/// Reads the file at s.config_path into s. Without a readable file, s gets the desktop
/// defaults. Missing keys take the desktop defaults, except that the layout version
/// reads as 0 and the window position as 100, 100; files of older layouts are upgraded.
void LoadSettings(Settings& s);

/// Writes every setting to the file at s.config_path, replacing the whole file. False
/// when the file cannot be written; an earlier file is then left as it was.
bool SaveSettings(const Settings& s);

/// Applies the CLI group of the profile at path: each key that names a setting option
/// is applied as ApplyOption does, every other key is ignored. False when path is empty
/// or the file cannot be read; a file without a CLI group changes nothing and gives true.
/// A count option (--JOBS, --PIXEL-LIMIT) is read as on the command line: a value that is
/// no count gives false, with the option's error text in *error (when given) and the
/// keys after it not applied.
bool ApplyProfile(Settings& s, const std::string& path, std::string* error = nullptr);

}  // namespace pictavon
