# `make package`: a Debian package that installs Halvorn under /usr for every account of the machine.
# Its program folder is then read-only for them, so each keeps the registry and the rest in their
# own folders (data/AppPaths).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvorn")
set(CPACK_PACKAGE_CONTACT "Halvorn developers <developers@halvorn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop defect tracker for small software teams")
# Lines of at most 80 characters, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Halvorn keeps the defects, builds, release notes and users of a software"
    "project in one project file, or on a PostgreSQL server for a team, with a"
    "defect list, an editor that validates every save, and administration windows."
    "It includes halvorn-admin, the tool that creates, copies and registers"
    "projects on a server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link are found by dpkg-shlibdeps; Qt's plug-ins are loaded at run time,
# so they are named here: the database drivers, the icon's SVG reader, the X11 platform and
# the GTK platform theme that lets GNOME, Xfce and the like give the file choosers and colours; and an
# outline font with the emoji, which printing falls back to (a colour emoji font cannot go into a PDF).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, libqt6svg6, qt6-qpa-plugins, qt6-gtk-platformtheme, fonts-symbola")
# halvorn-admin scan-git reads commits through the git command; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "git")
include(CPack)
