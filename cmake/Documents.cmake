# The documents that an install carries beside the programs: a manual page for each program, made
# from its own --help, and the copyright and changelog files that a Debian package must have.
set(HALVORN_DOCUMENTS_DIR ${CMAKE_BINARY_DIR}/documents)
set(manpages)
foreach(pair "halvorn=Halvorn" "halvorn-admin=halvorn-admin")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 target)
    set(page ${HALVORN_DOCUMENTS_DIR}/${name}.1.gz)
    # A sanitized program reports leaks at its end, which would fail the build.
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVORN_DOCUMENTS_DIR}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 bash ${CMAKE_SOURCE_DIR}/cmake/manpage.sh
                $<TARGET_FILE:${target}> ${CMAKE_SOURCE_DIR}/docs/man/${name}.1.in ${page} ${PROJECT_VERSION}
        DEPENDS ${target} ${CMAKE_SOURCE_DIR}/docs/man/${name}.1.in ${CMAKE_SOURCE_DIR}/cmake/manpage.sh
        VERBATIM)
    list(APPEND manpages ${page})
endforeach()
set(changelog ${HALVORN_DOCUMENTS_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVORN_DOCUMENTS_DIR}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${changelog}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
    VERBATIM)
add_custom_target(documents ALL DEPENDS ${manpages} ${changelog})

install(FILES ${manpages} DESTINATION share/man/man1)
install(FILES cmake/debian/copyright ${changelog} DESTINATION share/doc/halvorn)
