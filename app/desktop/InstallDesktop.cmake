# Runs at install time, once the final prefix is known: the launcher link and the menu entry must name
# the program where it will live, not where DESTDIR stages it.
set(stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(IS_ABSOLUTE "${HALVORN_PROGRAM_DIR}")
    set(program "${HALVORN_PROGRAM_DIR}/Halvorn")
else()
    set(program "${CMAKE_INSTALL_PREFIX}/${HALVORN_PROGRAM_DIR}/Halvorn")
endif()

# Relative links survive DESTDIR staging and a moved prefix; each program resolves its link to its
# own folder, which decides where the registry and the projects live.
get_filename_component(program_dir "${program}" DIRECTORY)
foreach(pair "halvorn=Halvorn" "halvorn-admin=halvorn-admin")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 target)
    file(RELATIVE_PATH link_target "${CMAKE_INSTALL_PREFIX}/bin" "${program_dir}/${target}")
    set(link "${stage}/bin/${name}")
    message(STATUS "Installing: ${link} -> ${link_target}")
    file(MAKE_DIRECTORY "${stage}/bin")
    file(REMOVE "${link}")
    file(CREATE_LINK "${link_target}" "${link}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/${name}")
endforeach()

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
