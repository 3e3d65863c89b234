// Messages that the image libraries would otherwise print on their own.
//
// FreeImage reports problems through its output-message callback, and libtiff (used
// by FreeImage's TIFF codec) writes its warnings and errors to standard error unless
// a handler is installed. Both are routed here, to one sink that the program chooses:
// it prints them in debug mode only and looks at them for decoder warnings.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pictavon {

using LibraryMessageSink = std::function<void(std::string_view)>;

// Installs the FreeImage and libtiff handlers. Safe to call more than once.
// Returns false when the libtiff handlers could not be reached (FreeImage's are
// always installed).
bool InstallLibraryMessageHandlers();

// Replaces the sink that receives every library message, one line without a trailing
// newline, e.g. "TIFF: TIFFFieldWithTag: Internal error, unknown tag 0x829a.".
// An empty sink drops the messages. The sink is process-wide and may be called from
// any thread that uses the libraries; calls are serialised.
void SetLibraryMessageSink(LibraryMessageSink sink);

// Hands one message to the sink (used by the handlers, and by code that wants its own
// library diagnostics to take the same way).
void ReportLibraryMessage(std::string_view message);

}  // namespace pictavon
