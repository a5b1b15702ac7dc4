# The GNOME Shell extension in its two forms, from one source of logic: the script form that
# GNOME Shell 43 and 44 load, and the ES module that 45 and later load. Each is a folder named
# by the extension's UUID under ${CMAKE_BINARY_DIR}/gnome-shell/<form>/.
set(HALVO5_EXTENSION_UUID "halvo5@example.org")
set(HALVO5_EXTENSION_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/linux/gnome/extension)

# One form of an extension whose folder `source` holds <form>-head.js, host.js, <form>-tail.js
# and metadata.json.in, written to <out>/<form>/<uuid>/.
function(halvo5_extension_form source uuid out form versions)
  set(folder ${out}/${form}/${uuid})
  set(parts ${form}-head.js host.js ${form}-tail.js)
  set(script "")
  foreach(part IN LISTS parts)
    file(READ ${source}/${part} text)
    string(APPEND script "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}/${part})
  endforeach()
  file(WRITE ${folder}/extension.js.new "${script}")
  file(COPY_FILE ${folder}/extension.js.new ${folder}/extension.js ONLY_IF_DIFFERENT)
  file(REMOVE ${folder}/extension.js.new)
  set(SHELL_VERSIONS ${versions})
  set(EXTENSION_VERSION 1)
  configure_file(${source}/metadata.json.in ${folder}/metadata.json @ONLY)
endfunction()

# The GNOME Shell versions each form is for: those its tests run on (43, 48 and 50), and those
# whose sources (gnome-shell's and mutter's tags, 44.0 to 50.0) have every call the extension
# makes, in one of the two forms it tries: the picture's bytes with or without the Cogl context
# first (48 on), the cursor tracker from the backend or from the display (before 48).
set(HALVO5_LEGACY_SHELLS [["43", "44"]])
set(HALVO5_MODULE_SHELLS [["45", "46", "47", "48", "49", "50"]])
foreach(form legacy module)
  string(TOUPPER ${form} FORM)
  halvo5_extension_form(${HALVO5_EXTENSION_SOURCE} ${HALVO5_EXTENSION_UUID}
    ${CMAKE_BINARY_DIR}/gnome-shell ${form} "${HALVO5_${FORM}_SHELLS}")
endforeach()
