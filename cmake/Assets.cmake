# The program's own pictures: the built-in images compiled into it and the default theme
# archive beside it. The pictures are drawn by assets/tools/draw_images.py, whose output
# is kept in the repository, so that the build needs no Python.

set(PICTAVON_THEME_DIR ${CMAKE_SOURCE_DIR}/assets/themes/handdrawn)

# The command names that have a menu and tool bar image.
set(PICTAVON_ICON_NAMES
    New Add InFiles InFolder OutFolder OutFormat FavFolder ImportFiles ExportFiles Exit
    Copy Delete SelectAll Convert Error Preferences CustomConverter Help Email Web Updates
    About)

# Built-in images: the about window's banner, and the large buttons and the 16-pixel
# icons, which are the default theme's own files (one copy of each picture).
set(builtin_image_files
    ${CMAKE_SOURCE_DIR}/assets/builtin/banner.bmp
    ${PICTAVON_THEME_DIR}/ConvertButton.png
    ${PICTAVON_THEME_DIR}/InFilesButton.png
    ${PICTAVON_THEME_DIR}/InFolderButton.png)
foreach(name IN LISTS PICTAVON_ICON_NAMES)
  list(APPEND builtin_image_files ${PICTAVON_THEME_DIR}/${name}_16.png)
endforeach()

set(builtin_images_cpp ${CMAKE_BINARY_DIR}/generated/builtin_images.cpp)
string(REPLACE ";" "|" builtin_image_list "${builtin_image_files}")
add_custom_command(
  OUTPUT ${builtin_images_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${builtin_images_cpp} -DFILES=${builtin_image_list}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBuiltinImages.cmake
  DEPENDS ${builtin_image_files} ${CMAKE_SOURCE_DIR}/cmake/EmbedBuiltinImages.cmake
  COMMENT "Embedding the built-in images"
  VERBATIM)
add_library(pictavon_builtin_images STATIC ${builtin_images_cpp})
target_include_directories(pictavon_builtin_images PUBLIC ${CMAKE_SOURCE_DIR}/src)

# The default theme archive, where the program looks for themes: gfx/ beside the
# executable. The entries carry bare names, as the theme loader looks them up.
file(GLOB theme_entries CONFIGURE_DEPENDS RELATIVE ${PICTAVON_THEME_DIR}
     ${PICTAVON_THEME_DIR}/theme.cfg ${PICTAVON_THEME_DIR}/*.png)
list(SORT theme_entries)
list(TRANSFORM theme_entries PREPEND ${PICTAVON_THEME_DIR}/ OUTPUT_VARIABLE theme_sources)
set(PICTAVON_THEME_ZIP ${CMAKE_BINARY_DIR}/gfx/handdrawn.zip)
add_custom_command(
  OUTPUT ${PICTAVON_THEME_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gfx
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PICTAVON_THEME_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PICTAVON_THEME_ZIP} --format=zip
          "--mtime=2026-01-01 00:00:00 UTC" -- ${theme_entries}
  WORKING_DIRECTORY ${PICTAVON_THEME_DIR}
  DEPENDS ${theme_sources}
  COMMENT "Packing the default theme"
  VERBATIM)
add_custom_target(pictavon_theme_handdrawn ALL DEPENDS ${PICTAVON_THEME_ZIP})
install(FILES ${PICTAVON_THEME_ZIP} DESTINATION share/pictavon/gfx)
