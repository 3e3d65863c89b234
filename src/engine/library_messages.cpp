#include "engine/library_messages.h"

#include <FreeImage.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace pictavon {

namespace {

std::recursive_mutex& SinkLock() {
  static std::recursive_mutex lock;
  return lock;
}

LibraryMessageSink& Sink() {
  static LibraryMessageSink sink;
  return sink;
}

// libtiff's handler type: module name, printf format, arguments.
using TiffHandler = void (*)(const char*, const char*, va_list);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

// libtiff hands over a printf format and its arguments.
__attribute__((format(printf, 3, 0))) void FormatTiffMessage(const char* kind, const char* module, const char* format,
                                                             va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::string line = "TIFF ";
  line += kind;
  line += ": ";
  if (module != nullptr && *module != '\0') {
    line += module;
    line += ": ";
  }
  line += text;
  ReportLibraryMessage(line);
}

__attribute__((format(printf, 2, 0))) void TiffWarning(const char* module, const char* format, va_list args) {
  FormatTiffMessage("warning", module, format, args);
}

__attribute__((format(printf, 2, 0))) void TiffError(const char* module, const char* format, va_list args) {
  FormatTiffMessage("error", module, format, args);
}

void FreeImageMessage(FREE_IMAGE_FORMAT format, const char* message) {
  std::string line = "FreeImage";
  if (format != FIF_UNKNOWN) {
    if (const char* name = FreeImage_GetFormatFromFIF(format)) {
      line += " ";
      line += name;
    }
  }
  line += ": ";
  line += message != nullptr ? message : "";
  ReportLibraryMessage(line);
}

// libtiff is not linked into the program itself: FreeImage loads the system libtiff
// as its own dependency. Its handler setters are found in that already loaded copy,
// so the handlers land in the very instance FreeImage writes through.
void* FindTiffSymbol(const char* name) {
  if (void* library = dlopen("libtiff.so.6", RTLD_NOW | RTLD_NOLOAD)) {
    void* symbol = dlsym(library, name);
    dlclose(library);
    if (symbol != nullptr) return symbol;
  }
  return dlsym(RTLD_DEFAULT, name);
}

}  // namespace

bool InstallLibraryMessageHandlers() {
  FreeImage_SetOutputMessage(FreeImageMessage);
  auto set_warning = reinterpret_cast<TiffSetHandler>(FindTiffSymbol("TIFFSetWarningHandler"));
  auto set_error = reinterpret_cast<TiffSetHandler>(FindTiffSymbol("TIFFSetErrorHandler"));
  if (set_warning == nullptr || set_error == nullptr) return false;
  set_warning(TiffWarning);
  set_error(TiffError);
  return true;
}

void SetLibraryMessageSink(LibraryMessageSink sink) {
  std::lock_guard<std::recursive_mutex> guard(SinkLock());
  Sink() = std::move(sink);
}

void ReportLibraryMessage(std::string_view message) {
  std::lock_guard<std::recursive_mutex> guard(SinkLock());
  if (Sink()) Sink()(message);
}

}  // namespace pictavon
