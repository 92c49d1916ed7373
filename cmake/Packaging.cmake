# The packages users install, made by CPack from the install rules (`cmake --build <dir>
# --target package`):
# - Linux: a Debian package with the programs, their man pages, the desktop entry and icon,
#   bash completion and the udev rules (`make package`, in the Release type);
# - Windows (the MinGW cross build): a zip with the .exe files, a read-me and the license
#   notices (`make windows-package`).
set(CPACK_PACKAGE_NAME vantrel-update)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update for the Vantrel data logger")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vantrel-update-${PROJECT_VERSION}-windows-x64)
  # The zip unpacks into a folder of that name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vantrel-update_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The runtime dependencies are what dpkg-shlibdeps finds the programs linked against.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents these lines and turns the
  # empty one into the paragraph break.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "vantrel-update replaces the firmware of a Vantrel data logger through the
logger's serial bootloader, from a terminal (vantrel-update) or a desktop
window (vantrel-update-gui). It identifies the logger, chooses the built-in
image that fits, writes it with read-back verification and checks that the
new firmware answers.

vantrel-sim, a simulated logger on a pseudo-terminal, lets the update be
tried without a logger.")
endif()

include(CPack)
