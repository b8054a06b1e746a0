# Debian packages (./morv package): spmorv holds the plug-in, morvhost and
# the service; spmorv-dialog the dialog module; spmorv-sim the stand-in
# databases' tools and the demo's data. Library dependencies come from
# dpkg-shlibdeps; the ODBC drivers are recommended only, since a site
# installs the one its databases need.

set(SPMORV_DEB_MAINTAINER "SPMORV developers <spmorv@example.org>" CACHE STRING
  "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spmorv)
set(CPACK_PACKAGE_VENDOR "SPMORV developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL host sim)
if(TARGET SPMORVui)
  list(APPEND CPACK_COMPONENTS_ALL dialog)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SPMORV_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HOST_PACKAGE_NAME spmorv)
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS "odbc-postgresql | libsqliteodbc")
set(CPACK_DEBIAN_HOST_PACKAGE_SUGGESTS "spmorv-dialog, spmorv-sim")
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_COMPONENT_HOST_DESCRIPTION
  "SMS platform to SMS gateway connector, and its host service
The plug-in libSPMORV.so moves messages between the SMS service platform's
database and the SMS gateway's database over ODBC. morvhost loads it as the
platform does and runs it as a systemd service (morvhost.service), with its
settings in /etc/morvhost.")

set(CPACK_DEBIAN_DIALOG_PACKAGE_NAME spmorv-dialog)
set(CPACK_COMPONENT_DIALOG_DEPENDS host)
set(CPACK_COMPONENT_DIALOG_DESCRIPTION
  "SPMORV connector - channel configuration dialog
The dialog module that the plug-in loads to show its channel configuration
dialog and its message boxes. A server without a display does not need it:
morvhost edits the channels from the command line.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME spmorv-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_RECOMMENDS "spmorv, libsqliteodbc | odbc-postgresql")
set(CPACK_COMPONENT_SIM_DESCRIPTION
  "SPMORV connector - stand-in databases and gateway simulator
morvseed creates and fills stand-in platform and gateway databases;
morvsim plays the SMS gateway on the gateway database. With the demo's data
in /usr/share/spmorv they run the connector end to end without the platform
or a real gateway.")

# Each package's copyright and Debian changelog.
string(TIMESTAMP SPMORV_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(SPMORV_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
foreach(component host dialog sim)
  string(TOUPPER ${component} upper)
  set(SPMORV_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(dir ${CMAKE_BINARY_DIR}/packaging/doc/${SPMORV_DEB_PACKAGE})
  configure_file(packaging/debian/changelog.in ${dir}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nf ${dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  if(component STREQUAL "dialog" AND NOT TARGET SPMORVui)
    continue()
  endif()
  install(FILES packaging/debian/copyright ${dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${SPMORV_DEB_PACKAGE}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
install(FILES packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME spmorv
  COMPONENT host EXCLUDE_FROM_ALL)

include(CPack)
