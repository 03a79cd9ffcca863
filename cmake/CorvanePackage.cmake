# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for what the package installs.

# Compresses `source` into `output` at build time the way Debian wants its documents and manual
# pages: at most compression, with no file name or time stamp in the header (so the same file
# gives the same bytes). `target` builds it with everything else.
function(corvane_gzip source output target)
  get_filename_component(source ${source} ABSOLUTE)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9nc ${source} > ${output}
                     DEPENDS ${source}
                     COMMENT "Compressing ${output}")
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
