// The images compiled into the program, which every image number shows until a theme
// replaces it: the about window's banner, the three large buttons and the menu and tool
// bar icons. Each is the bytes of its file, known by the file's name:
//
//   banner.bmp              the about window's banner, 360 x 40, 24 bits a pixel
//   ConvertButton.png       the Convert button, 64 x 64, RGBA
//   InFilesButton.png       the InFiles button, 48 x 48, RGBA
//   InFolderButton.png      the InFolder button, 48 x 48, RGBA
//   <Name>_16.png           the icon of each menu image name (New_16.png, ...), 16 x 16,
//                           RGBA; the tool bar shows the same picture
//
// The pictures are those of the default theme, whose archive names the same files.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pictavon {

struct BuiltInImageFile {
  std::string_view name;
  std::span<const uint8_t> bytes;
};

// Every built-in image, in a fixed order.
std::span<const BuiltInImageFile> BuiltInImageFiles();

// The bytes of the built-in image of that file name; empty when there is none.
std::span<const uint8_t> BuiltInImage(std::string_view name);

}  // namespace pictavon
