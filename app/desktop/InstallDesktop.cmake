# Runs at install time, once the final prefix is known: the launcher link and the menu entry must name
# the program where it will live, not where DESTDIR stages it.
set(stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(IS_ABSOLUTE "${HALVORN_PROGRAM_DIR}")
    set(program "${HALVORN_PROGRAM_DIR}/Halvorn")
else()
    set(program "${CMAKE_INSTALL_PREFIX}/${HALVORN_PROGRAM_DIR}/Halvorn")
endif()

# A relative link survives DESTDIR staging and a moved prefix; the program resolves it to its own
# folder, where the registry and the projects live.
file(RELATIVE_PATH link_target "${CMAKE_INSTALL_PREFIX}/bin" "${program}")
set(link "${stage}/bin/halvorn")
message(STATUS "Installing: ${link} -> ${link_target}")
file(MAKE_DIRECTORY "${stage}/bin")
file(REMOVE "${link}")
file(CREATE_LINK "${link_target}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/halvorn")

# Exec takes a quoted argument: the quoting rule escapes " ` $ \, the string rule then doubles every \,
# and a literal % is written %%.
string(REPLACE "\\" "\\\\" exec "${program}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(HALVORN_EXEC "\"${exec}\"")
set(entry "${stage}/share/applications/halvorn.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${HALVORN_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/share/applications/halvorn.desktop")
