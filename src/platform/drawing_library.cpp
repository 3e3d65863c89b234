#include "platform/drawing_library.h"

#include <dlfcn.h>

#include "platform/files.h"

// Defined only where the drawing code is linked into the program itself.
extern "C" __attribute__((weak)) const pictavon::DrawingLibrary* PictavonDrawingLibrary();

namespace pictavon {

namespace {

struct Loaded {
  const DrawingLibrary* library = nullptr;
  std::string why;
};

// The module beside the program (a build folder) or in the library folder of an
// installed copy. It stays loaded until the program ends.
Loaded Load() {
  Loaded loaded;
  if (PictavonDrawingLibrary != nullptr) {
    loaded.library = PictavonDrawingLibrary();
    return loaded;
  }
  const std::string folder = ProgramFolder();
  for (const std::string& path : {folder + "quillmer-drawing.so", folder + "../lib/pictavon/quillmer-drawing.so"}) {
    if (!FileExists(path)) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = dlerror();
      loaded.why = error != nullptr ? error : "the drawing module " + path + " cannot be loaded";
      return loaded;
    }
    using Entry = const DrawingLibrary* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "PictavonDrawingLibrary"));
    if (entry == nullptr) {
      loaded.why = "the drawing module " + path + " has no entry point";
      return loaded;
    }
    loaded.library = entry();
    return loaded;
  }
  loaded.why = "the drawing module quillmer-drawing.so is not installed beside the program";
  return loaded;
}

}  // namespace

const DrawingLibrary* TheDrawingLibrary(std::string* why) {
  static const Loaded loaded = Load();
  if (loaded.library == nullptr && why != nullptr) *why = loaded.why;
  return loaded.library;
}

}  // namespace pictavon
