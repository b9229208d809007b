// SPDX-License-Identifier: MIT
// The statistics of the request history as an SVG chart (tulix-srif
// --stats-svg FILE [DAYS]): requests, files and bytes per day as bars over
// the DAYS days, with labelled axes, and the most requested files. A plain
// image: no script, no outside reference, so a browser shows it alone and
// in an <img> of a web page.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "srif/stats.h"

// `text` for XML character data and attribute values: &, <, >, " and '
// as references; control bytes, and bytes that are not part of valid
// UTF-8, as the text \xHH (and a backslash as \\), so nothing outside can
// end the document or make it invalid.
std::string EscapeSvgText(std::string_view text);

// Writes the chart of `tables` (ReadStats over `days` days up to `now`) to
// `path` through a temporary file renamed over it. On failure "Couldn't
// write %s! (reason)" and false; an old chart stays as it was.
[[nodiscard]] bool WriteStatsSvg(const std::string& path, const StatsTables& tables, int days,
                                 std::time_t now);
