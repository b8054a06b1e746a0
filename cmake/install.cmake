# Install rules: the programs, the plug-in and the dialog module in a
# library folder of the project's own, the public headers, the docs and man
# pages, the systemd unit with its user and folders, the example settings,
# and the stand-ins' data. Components: host (the plug-in and morvhost),
# dialog (the dialog module), sim (morvseed, morvsim and the demo's data).
#
# A package build sets CMAKE_INSTALL_PREFIX=/usr and
# CMAKE_INSTALL_SYSCONFDIR=/etc; otherwise everything lands under the
# prefix. The unit names the paths of the prefix given at configure time.

set(SPMORV_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/spmorv)
set(SPMORV_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/spmorv)
set(SPMORV_CONF_INSTALL_DIR ${CMAKE_INSTALL_SYSCONFDIR}/morvhost)
# The unit's settings folder is where the files go: the prefix's etc (not
# the /etc or /etc/opt that GNUInstallDirs names for some prefixes), or an
# absolute CMAKE_INSTALL_SYSCONFDIR as such.
cmake_path(ABSOLUTE_PATH SPMORV_CONF_INSTALL_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
  OUTPUT_VARIABLE SPMORV_CONF_DIR)
set(SPMORV_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where the unit goes, relative to the prefix or absolute")
set(SPMORV_SYSUSERS_DIR lib/sysusers.d CACHE STRING "Where the sysusers.d snippet goes")
set(SPMORV_TMPFILES_DIR lib/tmpfiles.d CACHE STRING "Where the tmpfiles.d snippet goes")

# morvhost looks for the plug-in beside itself first (the build tree), then
# in the installed library folder, relative to its own folder.
file(RELATIVE_PATH spmorv_plugin_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_LIBDIR}/spmorv)
target_compile_definitions(morvhost PRIVATE SPMORV_PLUGIN_DIR="${spmorv_plugin_from_bin}")

install(TARGETS morvhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
install(TARGETS SPMORV LIBRARY DESTINATION ${SPMORV_PLUGIN_INSTALL_DIR} COMPONENT host)
if(TARGET SPMORVui)
  install(TARGETS SPMORVui LIBRARY DESTINATION ${SPMORV_PLUGIN_INSTALL_DIR} COMPONENT dialog)
endif()
install(TARGETS morvseed morvsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)

install(DIRECTORY include/spmorv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT host)
file(GLOB spmorv_docs ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES README.md ${spmorv_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT host)

# The stand-ins' data: the demo's seed and uplinks, the routing seed and
# the schema scripts.
install(DIRECTORY sim/demo sim/seed sim/schema
  DESTINATION ${SPMORV_DATA_INSTALL_DIR} COMPONENT sim)

# The service.
configure_file(packaging/systemd/morvhost.service.in
  ${CMAKE_BINARY_DIR}/packaging/morvhost.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/morvhost.service
  DESTINATION ${SPMORV_SYSTEMD_UNIT_DIR} COMPONENT host)
install(FILES packaging/systemd/morvhost.sysusers DESTINATION ${SPMORV_SYSUSERS_DIR}
  RENAME morvhost.conf COMPONENT host)
install(FILES packaging/systemd/morvhost.tmpfiles DESTINATION ${SPMORV_TMPFILES_DIR}
  RENAME morvhost.conf COMPONENT host)
install(FILES packaging/etc/morvhost.conf DESTINATION ${SPMORV_CONF_INSTALL_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ COMPONENT host)
# The service's ODBC drivers are the project's own entries, with the
# PostgreSQL driver's CommLog off; odbc.ini beside them names the sources.
install(FILES sim/odbc/odbcinst.ini packaging/etc/odbc.ini
  DESTINATION ${SPMORV_CONF_INSTALL_DIR} COMPONENT host)

# Man pages, made from each program's --help so the two say the same.
find_program(SPMORV_HELP2MAN help2man)
if(NOT SPMORV_HELP2MAN)
  message(STATUS "help2man not found: no man pages (Debian package help2man)")
elseif(NOT SPMORV_SANITIZE STREQUAL "")
  # A sanitizer build is not installed; its programs' exits would be checked.
else()
  set(spmorv_man_host "run the SPMORV plug-in as the SMS platform does")
  set(spmorv_man_seed "create and fill the stand-in SPMORV databases")
  set(spmorv_man_sim "play the SMS gateway on the stand-in gateway database")
  set(spmorv_manpages)
  foreach(program_and_name "morvhost;host" "morvseed;seed" "morvsim;sim")
    list(GET program_and_name 0 program)
    list(GET program_and_name 1 key)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${SPMORV_HELP2MAN} --no-info --section=1
        --version-string=${PROJECT_VERSION} --name=${spmorv_man_${key}}
        --output=${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program}
      COMMENT "man page ${program}(1)"
      VERBATIM)
    list(APPEND spmorv_manpages ${page}.gz)
    if(program STREQUAL "morvhost")
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT host)
    else()
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
    endif()
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${spmorv_manpages})
endif()
