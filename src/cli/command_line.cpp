#include "cli/command_line.h"

#include "cli/version.h"
#include "platform/console.h"
#include "platform/utf.h"

namespace pictavon {

int RunCommandLine(const std::vector<std::string>& params) {
  const std::string first = AsciiUpper(TrimBlanks(params.front()));
  if (first == "-V" || first == "--VERSION") {
    ConsoleSetTitle(ProductTitle());
    ConsoleWriteLine(VersionText(kVersionNumber));
    return 0;
  }
  ConsoleWriteLine(" ");
  ConsoleWriteLine("Usage: quillmer -i <filename> [options]");
  return 0;
}

}  // namespace pictavon
