/*
 * Keeps three name-to-image-number maps, one each for the large buttons, the menu and the toolbar,
 * each a function-local static built on first use; FillImageMaps writes their fixed numbers, and
 * the image store later loads a picture under each number.
 */
#include "ui/image_maps.h"

namespace pictavon {

ImageMap& ButtonImages() {
  static ImageMap map;
  return map;
}

ImageMap& MenuImages() {
  static ImageMap map;
  return map;
}

ImageMap& ToolbarImages() {
  static ImageMap map;
  return map;
}

void FillImageMaps() {
  ButtonImages().Set("Convert", 2);
  ButtonImages().Set("InFiles", 3);
  ButtonImages().Set("InFolder", 4);

  // The toolbar shows the same commands with the menu image number plus 24.
  struct Row {
    const char* name;
    int32_t menu_image;
  };
  constexpr Row kRows[] = {
      {"New", 5},        {"Add", 6},           {"InFiles", 7},     {"InFolder", 8},
      {"OutFolder", 9},  {"OutFormat", 10},    {"FavFolder", 11},  {"ImportFiles", 12},
      {"ExportFiles", 13}, {"Exit", 14},       {"Copy", 15},       {"Delete", 16},
      {"SelectAll", 17}, {"Convert", 18},      {"Error", 19},      {"Preferences", 20},
      {"CustomConverter", 21}, {"Help", 22},   {"Email", 25},      {"Web", 26},
      {"Updates", 27},   {"About", 28},
  };
  for (const Row& row : kRows) {
    MenuImages().Set(row.name, row.menu_image);
    // For example, "Copy" gets menu image 15 and toolbar image 39, so the menu range 5 to 28 and
    // the toolbar range 29 to 52 never share a number.
    ToolbarImages().Set(row.name, row.menu_image + 24);
  }
}

}  // namespace pictavon
