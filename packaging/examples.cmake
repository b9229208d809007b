# SPDX-License-Identifier: MIT
# Writes the example node as it is installed: its configurations, magic files
# and SRIF with absolute paths under the installed node, and what they write
# in the package's own directories, run as ftn.
#
#   cmake -DSOURCE=<example folder> -DOUTPUT=<folder> -DNODE=<installed node> -P examples.cmake
foreach(var SOURCE OUTPUT NODE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "examples.cmake needs -D${var}=...")
  endif()
endforeach()

set(header "# The example node as installed: its areas, magic files and request lie\n# under ${NODE}; run as ftn, what it writes goes to /var/lib/tulix and\n# /var/spool/ftn/tulix, where the package's programs write.\n#\n")

function(rewrite source target)
  file(READ "${source}" text)
  # The outputs first, so that the node's own paths do not take them.
  string(REPLACE "MailDir node/inbound" "MailDir /var/spool/ftn/tulix" text "${text}")
  string(REPLACE "ResponseList node/inbound/" "ResponseList /var/spool/ftn/tulix/" text "${text}")
  string(REPLACE "index/example" "/var/lib/tulix/example" text "${text}")
  string(REGEX REPLACE "([ \t])\\./(allfiles|newfiles)\\." "\\1/var/lib/tulix/example-\\2." text "${text}")
  string(REGEX REPLACE " File (allfiles|newfiles)\\." " File /var/lib/tulix/example-\\1." text "${text}")
  string(REPLACE "History history.db" "History /var/spool/ftn/tulix/example-history.db" text "${text}")
  string(REGEX REPLACE "([ \t])node/" "\\1${NODE}/" text "${text}")
  string(REGEX REPLACE "(^|\n)\\.\\./" "\\1${NODE}/" text "${text}")
  set(prefix "")
  if(target MATCHES "\\.cfg$")
    set(prefix "${header}RunAs ftn\n\n")
  endif()
  file(WRITE "${target}" "${prefix}${text}")
endfunction()

file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}")
file(COPY "${SOURCE}/node" DESTINATION "${OUTPUT}")
foreach(name srif.cfg index.cfg list.cfg)
  rewrite("${SOURCE}/etc/${name}" "${OUTPUT}/${name}")
endforeach()
file(GLOB magic "${SOURCE}/node/magic/*")
foreach(file IN LISTS magic)
  get_filename_component(name "${file}" NAME)
  rewrite("${file}" "${OUTPUT}/node/magic/${name}")
endforeach()
rewrite("${SOURCE}/node/inbound/example.srif" "${OUTPUT}/node/inbound/example.srif")
