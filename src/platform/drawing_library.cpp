#include "platform/drawing_library.h"

#include "platform/program_module.h"

// Defined only where the drawing code is linked into the program itself.
extern "C" __attribute__((weak)) const pictavon::DrawingLibrary* PictavonDrawingLibrary();

namespace pictavon {

namespace {

struct Loaded {
  const DrawingLibrary* library = nullptr;
  std::string why;
};

// The drawing code linked into this program, or else the drawing module.
Loaded Load() {
  Loaded loaded;
  if (PictavonDrawingLibrary != nullptr) {
    loaded.library = PictavonDrawingLibrary();
    return loaded;
  }
  using Entry = const DrawingLibrary* (*)();
  if (const auto entry = reinterpret_cast<Entry>(
          ProgramModuleEntry("quillmer-drawing.so", "PictavonDrawingLibrary", "drawing", &loaded.why)))
    loaded.library = entry();
  return loaded;
}

}  // namespace

const DrawingLibrary* TheDrawingLibrary(std::string* why) {
  static const Loaded loaded = Load();
  if (loaded.library == nullptr && why != nullptr) *why = loaded.why;
  return loaded.library;
}

}  // namespace pictavon
