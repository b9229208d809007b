// SPDX-License-Identifier: MIT
// The check mode of tulix-list (option -t): FileList and FileArea lines check
// what they name instead of acting, one finding each (common/check.h), and
// nothing is written: no list, no files.bbs, no temporary.
#pragma once

#include <optional>
#include <string>

#include "list/lister_state.h"

// A list path that can be created or written; the lines after it check their
// areas as if the list were open.
void CheckFileList(ListerState& state, std::string path);

// An area directory (and its subdirectories, `depth` levels down) that can be
// read; its dir.bbs in dir.bbs mode; its files.bbs in files.bbs mode, read
// through to see whether every line fits and the end is reached; in Update
// mode also that files.bbs can be replaced. An area without files is a
// warning: it is listed empty.
void CheckFileArea(ListerState& state, const std::string& directory,
                   const std::optional<std::string>& info, int depth);
