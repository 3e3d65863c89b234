/*
 * Returns the path of the built binary, as given by the QUILLMER_BINARY macro when this file is
 * compiled.
 */
#include "support/run_binary.h"

namespace pictavon::test {

const char* QuillmerBinary() { return QUILLMER_BINARY; }

}  // namespace pictavon::test
