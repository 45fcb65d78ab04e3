#pragma once
// Shared by the fuzz targets: a private folder per fuzzing process (removed at exit) and writing
// an input into a file there, for the parsers that read files.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mvgb::fuzz {

/// A folder of this process alone below TMPDIR (or /tmp), made on first use, removed with
/// everything in it when the process exits. With a trailing '/'.
const std::string& PrivateFolder();

/// Points XDG_RUNTIME_DIR at a 0700 folder inside PrivateFolder(), so that runtime files and
/// shared memory names made by the code under test never meet a real session's.
void UsePrivateRuntimeFolder();

/// Replaces the file at `path` with the bytes; traps when it cannot (the target would test
/// nothing).
void WriteInputFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace mvgb::fuzz
