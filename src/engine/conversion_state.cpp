/*
 * Holds the single process-wide run record, progress record and input list, each built on first
 * use, and resets the run record between runs.
 */
#include "engine/conversion_state.h"

#include "engine/formats.h"
#include "engine/input_list.h"
#include "engine/random.h"
#include "platform/files.h"

namespace pictavon {

ConversionState& TheConversionState() {
  static ConversionState state;
  return state;
}

ProgressState& TheProgressState() {
  static ProgressState state;
  return state;
}

InputListMap& TheInputList() {
  static InputListMap list;
  return list;
}

void ResetConversionState() {
  ConversionState& s = TheConversionState();
  // The run mode is copied out first because assigning a default record clears every field,
  // including it.
  const std::string run_mode = s.run_mode;
  s = ConversionState{};
  s.run_mode = run_mode;
  s.program_folder = ProgramFolder();
  s.console_mode = false;
  s.random_number = NewRandomNumber();
  s.file_counter = 1;
  TheInputList().Clear();
  BuildInputExtensionList();
}

}  // namespace pictavon
