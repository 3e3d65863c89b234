// Where the user manual is, for the Help command.
#pragma once

#include <string>

namespace pictavon {

/// The manual's page relative to the program's folder in a build tree, and in an
/// installed layout (the program in <prefix>/bin, the manual in <prefix>/share/doc).
inline constexpr const char* kBuildTreeManual = "manual/index.html";
inline constexpr const char* kInstalledManual = "../share/doc/pictavon/manual/index.html";

/// The path of the manual's index page for a program in program_folder (ending with
/// "/"): the build tree's copy beside the program, else the installed one; the first
/// that is a regular file. Empty when there is neither.
std::string ManualPath(const std::string& program_folder);

/// ManualPath for the running program.
std::string ManualPath();

}  // namespace pictavon
