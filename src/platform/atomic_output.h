// Checked, all-or-nothing output files.
//
// An output is first written completely under a temporary name in the folder of the
// final file, flushed to the disk, and only then renamed onto the final name. A failed
// write therefore never leaves a partial file behind and never touches an existing
// output; the rename replaces an existing output whatever its permission bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace pictavon {

// Why a save failed. errno_value is the system error of the failing call (ENOSPC or
// EDQUOT for a full disk), or 0 when a library refused without one.
struct SaveError {
  int errno_value = 0;
  std::string message;
};

// Fills *err (when given) with the message and the error number.
void SetSaveError(SaveError* err, int errno_value, std::string message);

// Creates temp_path (it must not exist yet), writes all bytes, flushes them to the disk
// and closes the file. On failure the temporary file is removed and false is returned.
bool WriteTempFile(const void* data, size_t size, const std::string& temp_path, SaveError* err = nullptr);

// WriteTempFile for contents held in several pieces, written one after the other.
bool WriteTempFileParts(std::initializer_list<std::span<const uint8_t>> parts, const std::string& temp_path,
                        SaveError* err = nullptr);

// Creates a temporary file of a name nobody else has (".<name>.XXXXXX") in the folder
// of final_path, so that the rename onto final_path stays within one file system.
// Returns it open for writing, only the user may read it, and sets *temp_path; an
// invalid descriptor (with *err filled) when no file can be created in that folder.
FileDescriptor CreateTempFileBeside(const std::string& final_path, std::string* temp_path, SaveError* err = nullptr);

// Writes all bytes to the temporary file fd, flushes them to the disk and closes it.
// On failure the temporary file is removed and false is returned.
bool FillTempFile(FileDescriptor fd, const void* data, size_t size, const std::string& temp_path,
                  SaveError* err = nullptr);

// Renames a finished temporary file onto final_path and flushes the folder's entries.
// On failure the temporary file is removed and final_path is left as it was.
bool CommitOutput(const std::string& temp_path, const std::string& final_path, SaveError* err = nullptr);

// WriteTempFile, then CommitOutput: creates temp_path (it must not exist yet), writes all bytes, flushes them to the
// disk, closes the file and renames it onto final_path. On any failure the temporary
// file is removed, final_path is left as it was, and false is returned.
bool WriteFileAtomically(const void* data, size_t size, const std::string& temp_path,
                         const std::string& final_path, SaveError* err = nullptr);

// Creates an empty temp_path that must not exist yet, so that a library writing by
// file name can fill it without overwriting somebody else's file.
bool ClaimTempFile(const std::string& temp_path, SaveError* err = nullptr);

// Why the file at path is shorter than expected_size: tries to reserve the full size
// and returns the system's refusal (ENOSPC, EDQUOT ...), or EIO when the space is there.
int ReasonForShortFile(const std::string& path, int64_t expected_size);

// Checks a temporary file written by somebody else: it must hold exactly expected_size
// bytes; it is then flushed to the disk. The temporary file is removed on failure.
bool FinishTempFile(const std::string& temp_path, int64_t expected_size, SaveError* err = nullptr);

// Finishes a temporary file written by somebody else: checks that it holds exactly
// expected_size bytes, flushes it to the disk and renames it onto final_path. The
// temporary file is removed on failure.
bool CommitTempFile(const std::string& temp_path, int64_t expected_size,
                    const std::string& final_path, SaveError* err = nullptr);

}  // namespace pictavon
