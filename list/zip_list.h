// SPDX-License-Identifier: MIT
// A file list as a ZIP for callers that request it packed.
#pragma once

#include <string>

// The part of `path` after its last slash; all of it without one.
std::string LastPathPart(const std::string& path);

// Where the ZIP of the list at `listPath` goes: `name` beside the list (a
// name with a '/' is a path of its own); without a name the list's base name
// with ".zip" for its extension ("allfiles.txt" gives "allfiles.zip").
std::string ZipPathFor(const std::string& listPath, const std::string& name);

// Writes the ZIP at `zipPath` with one member, named as the list and dated
// as it, holding the list: whole under a temporary name beside it, then
// renamed over the old one. On failure "Couldn't write %s! (reason)", the
// old ZIP is left as it was and the result is false.
[[nodiscard]] bool WriteListZip(const std::string& listPath, const std::string& zipPath);
