// Where the user manual is, for the Help command.
#pragma once

#include <string>
#include <vector>

namespace pictavon {

/// The manual's page relative to the program's folder in a build tree, and in an
/// installed layout (the program in <prefix>/bin, the manual in <prefix>/share/doc).
inline constexpr const char* kBuildTreeManual = "manual/index.html";
inline constexpr const char* kInstalledManual = "../share/doc/pictavon/manual/index.html";

/// The places where the manual's index page may be, in the order they are tried: beside
/// the program in program_folder, in the installed share folder, then source_manual (the
/// source tree's copy a build was made from) when it is not empty. Each is an absolute
/// path without "." or ".." parts when program_folder is absolute.
std::vector<std::string> ManualPlaces(const std::string& program_folder, const std::string& source_manual = {});

/// The places for the running program, with the source tree's copy of its build.
std::vector<std::string> ManualPlaces();

/// The first of places that is a regular file, resolved to a path without links; empty
/// when there is none.
std::string FindManual(const std::vector<std::string>& places);

/// The path of the manual's index page for a program in program_folder: the build
/// tree's copy beside the program, else the installed one. Empty when there is neither.
std::string ManualPath(const std::string& program_folder);

/// The manual of the running program: FindManual(ManualPlaces()).
std::string ManualPath();

}  // namespace pictavon
