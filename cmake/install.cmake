# Where an installed tree keeps what (GNUInstallDirs), and whether this build
# makes the files that only an installed tree needs: man pages (help2man on
# the built programs) and the icon pictures (drawn by the window's own code).
# A sanitizer or fuzz tree is for tests only, so it makes neither.
include(GNUInstallDirs)

if(CORVANE_SANITIZE OR CORVANE_FUZZ)
  set(_corvane_install_files_default OFF)
else()
  set(_corvane_install_files_default ON)
endif()
option(CORVANE_INSTALL_FILES "Make the man pages and icon pictures at build time" ${_corvane_install_files_default})

# Build trees made before a sanitizer option was switched on keep the option
# as it was; an instrumented program run at build time would stop the build.
if(CORVANE_SANITIZE OR CORVANE_FUZZ)
  set(CORVANE_INSTALL_FILES OFF)
endif()

# Installed files get the usual permissions whatever the user's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every installed file belongs to one install component, and each component
# is one Debian package (cmake/package.cmake): "cli" (corvane-cli: the
# command-line tool and the simulator), "bridge" (corvane-bridge: the
# service) and "windows" (corvane: the windows). This table says which
# program goes where; a program's man page follows it.
function(corvane_component program out)
  if(program STREQUAL "corvane-cli" OR program STREQUAL "corvane-sim")
    set(${out} cli PARENT_SCOPE)
  elseif(program STREQUAL "corvane-bridge")
    set(${out} bridge PARENT_SCOPE)
  else()
    set(${out} windows PARENT_SCOPE)
  endif()
endfunction()

# corvane_install_program(TARGET): a program of the project, into bin/.
function(corvane_install_program target)
  corvane_component(${target} component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()

# corvane_desktop_entry(FILE): a desktop entry (a .desktop file of the source
# tree) into the desktop's menu folder, share/applications. Linux desktops only.
function(corvane_desktop_entry file)
  if(UNIX AND NOT APPLE)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT windows)
  endif()
endfunction()

# corvane_systemd_unit(FILE): a systemd unit into the system's unit folder
# (lib/systemd/system under the prefix), with the service. Linux only.
function(corvane_systemd_unit file)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES ${file} DESTINATION lib/systemd/system COMPONENT bridge)
  endif()
endfunction()
