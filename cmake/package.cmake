# The Debian package: cpack -G DEB in the build tree (scripts/check-package
# builds it and checks its contents). Dependencies come from the programs
# themselves (dpkg-shlibdeps), so they follow the Qt and libmodbus the build
# was linked against.
set(CORVANE_PACKAGE_MAINTAINER "Corvane maintainers <corvane@telvorin.example>"
    CACHE STRING "Maintainer line of the Debian package")

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Telvorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CORVANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the Corvane temperature transmitter module")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window's Chinese captions need a font that has them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, bash-completion")
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text
# below it (CPack strips the whole, so it ends on an unindented line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The Corvane module measures twelve channels (RTD, thermocouple, NTC,
resistance, mV, V, mA), drives six relays and answers as a Modbus RTU slave
on a serial line. This package holds:
 - corvane, the configuration window: every setting of the module, one
   button at a time, with a monitor of every frame;
 - corvane-sim, a simulated module on a pty or a serial port, for trying a
   configuration without hardware;
 - corvane-cli, every setting from the command line, over a serial port or
   a Modbus TCP gateway, with JSON output for scripts;
 - corvane-trend, the twelve temperatures as a live chart, recorded to CSV.
Serial ports need membership of the dialout group.")

include(CPack)
