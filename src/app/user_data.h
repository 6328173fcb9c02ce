// Removing the user's settings on request ("Destroy DestroyDelete"): the program-wide files, every
// model's settings and profile files, and the configuration folder itself when nothing else is left
// in it. Files the program does not own stay.
#pragma once

#include <filesystem>

namespace merovane {

class Catalogue;

// With the models of a running catalogue.
void DeleteUserData(Catalogue& catalogue, const std::filesystem::path& configFolder);
// For a process that has no catalogue of its own: builds the models just to ask them their files.
void DeleteUserData(const std::filesystem::path& configFolder);

}  // namespace merovane
