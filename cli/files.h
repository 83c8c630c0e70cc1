// Files the tool writes: whole or not at all.
#pragma once

#include <string>

// Writes the bytes to `path` through a temporary file beside it, renamed into
// place once complete; on failure the file at `path` is as it was and the
// temporary one is gone. Throws CFailure naming the file and the system's reason.
void WriteFileWhole(const std::string& path, const std::string& bytes);
// The whole file. Throws CFailure naming the file and the reason.
std::string ReadWholeFile(const std::string& path);
