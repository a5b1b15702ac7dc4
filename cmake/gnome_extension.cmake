# The GNOME Shell extension in its two forms, from one source of logic: the script form that
# GNOME Shell 43 and 44 load, and the ES module that 45 and later load. Each is a folder named
# by the extension's UUID under ${CMAKE_BINARY_DIR}/gnome-shell/<form>/.
set(HALVO5_EXTENSION_UUID "halvo5@example.org")
set(HALVO5_EXTENSION_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/linux/gnome/extension)

function(halvo5_gnome_extension form versions)
  set(out ${CMAKE_BINARY_DIR}/gnome-shell/${form}/${HALVO5_EXTENSION_UUID})
  set(parts ${form}-head.js host.js ${form}-tail.js)
  set(script "")
  foreach(part IN LISTS parts)
    file(READ ${HALVO5_EXTENSION_SOURCE}/${part} text)
    string(APPEND script "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HALVO5_EXTENSION_SOURCE}/${part})
  endforeach()
  file(WRITE ${out}/extension.js.new "${script}")
  file(COPY_FILE ${out}/extension.js.new ${out}/extension.js ONLY_IF_DIFFERENT)
  file(REMOVE ${out}/extension.js.new)
  set(SHELL_VERSIONS ${versions})
  set(EXTENSION_VERSION 1)
  configure_file(${HALVO5_EXTENSION_SOURCE}/metadata.json.in ${out}/metadata.json @ONLY)
endfunction()

halvo5_gnome_extension(legacy [["43", "44"]])
halvo5_gnome_extension(module [["45", "46", "47", "48", "49", "50"]])
