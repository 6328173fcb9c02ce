// The file that makes a folder of programs a portable copy: beside the executable, it keeps the
// settings in "config/" beside the programs. The build folder has one; an installed program has
// none and keeps its settings in the user's configuration folder.
#pragma once

namespace merovane {

inline constexpr const char* kPortableMarkerFile = "merovane.portable";

}  // namespace merovane
