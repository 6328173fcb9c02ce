// The user colour list: 16 colour slots kept as text lines "Color<letter>=<six hex digits>" in
// "customDefineColor.txt". The digits are the colour value itself, so they read blue, green, red.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace merovane {

// The file in the configuration folder that keeps the list.
inline constexpr const char* kUserColoursFile = "customDefineColor.txt";
inline constexpr int kUserColourSlots = 16;
inline constexpr int kShownUserSlots = 9;
// A slot that holds no colour.
inline constexpr uint32_t kNoColour = 0xFFFFFFFFu;

using UserColours = std::array<uint32_t, kUserColourSlots>;

UserColours DefaultUserColours();
// Line j must carry the key "Color" + ('A' + j); a missing line or another key gives slot j its
// default colour.
UserColours ParseUserColours(std::string_view text);
std::string FormatUserColours(const UserColours& colours);

UserColours LoadUserColours(const std::filesystem::path& file);
bool SaveUserColours(const std::filesystem::path& file, const UserColours& colours);

}  // namespace merovane
