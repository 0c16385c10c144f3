# The Debian packages: cpack -G DEB in the build tree (scripts/check-package
# builds them and checks their contents). One package per install component
# (cmake/install.cmake says which program goes where):
#   corvane         the windows; recommends corvane-cli, never depends on the service
#   corvane-cli     the command-line tool and the simulator
#   corvane-bridge  the service, which needs no Qt Widgets: a line host
#                   installs it alone
# Dependencies come from the programs themselves (dpkg-shlibdeps), so they
# follow the Qt and libmodbus the build was linked against, and each package
# names only what its own programs link.
set(CORVANE_PACKAGE_MAINTAINER "Corvane maintainers <corvane@telvorin.example>"
    CACHE STRING "Maintainer line of the Debian package")

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Telvorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CORVANE_PACKAGE_MAINTAINER})
# Empty, so that each package's synopsis is the first line of its own
# description below (CPack would put this one before all three).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows cli bridge)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The single corvane package of 1.1 held every program: the two packages that
# take its files over replace it, and break an older corvane that still has
# them.
set(corvane_split_version 1.2)
set(corvane_before_split "corvane (<< ${corvane_split_version})")

set(CPACK_DEBIAN_WINDOWS_PACKAGE_NAME corvane)
# The window's Chinese captions need a font that has them; the windows use
# the command-line tool's simulator for a try without hardware.
# Qt's own texts (message-box buttons, file dialogs) in Chinese beside the
# windows' Chinese.
set(CPACK_DEBIAN_WINDOWS_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOWS_PACKAGE_RECOMMENDS "corvane-cli, fonts-noto-cjk")
set(CPACK_DEBIAN_WINDOWS_PACKAGE_SUGGESTS "corvane-bridge")
set(CPACK_DEBIAN_WINDOWS_DESCRIPTION
"configuration windows for the Corvane temperature transmitter module
The Corvane module measures twelve channels (RTD, thermocouple, NTC,
resistance, mV, V, mA), drives six relays and answers as a Modbus RTU slave
on a serial line. This package holds its windows:
 - corvane, the configuration window: every setting of the module, one
   button at a time, with a monitor of every frame;
 - corvane-settings, the whole module in one window: read, edit, write,
   save and compare;
 - corvane-trend, the twelve temperatures as a live chart, recorded to CSV.
The command-line tool and the simulator are in corvane-cli, the service
that publishes modules to MQTT and Prometheus in corvane-bridge.
Serial ports need membership of the dialout group.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME corvane-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS ${corvane_before_split})
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES ${corvane_before_split})
set(CPACK_DEBIAN_CLI_DESCRIPTION
"command-line tool and simulator for the Corvane temperature module
The Corvane module measures twelve channels, drives six relays and answers
as a Modbus RTU slave on a serial line. This package holds:
 - corvane-cli, every setting from the command line, over a serial port or
   a Modbus TCP gateway, with JSON output for scripts: read, write, backup,
   restore, diff, watch and scan;
 - corvane-sim, a simulated module on a pty or a serial port, for trying a
   configuration without hardware.
Serial ports need membership of the dialout group.")

set(CPACK_DEBIAN_BRIDGE_PACKAGE_NAME corvane-bridge)
set(CPACK_DEBIAN_BRIDGE_PACKAGE_BREAKS ${corvane_before_split})
set(CPACK_DEBIAN_BRIDGE_PACKAGE_REPLACES ${corvane_before_split})
set(CPACK_DEBIAN_BRIDGE_PACKAGE_SUGGESTS "mosquitto")
# CPack writes no maintainer scripts of its own: these stop the service on
# removal and restart it on upgrade, and never enable it.
set(CPACK_DEBIAN_BRIDGE_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/maintainer/corvane-bridge/postinst
  ${PROJECT_SOURCE_DIR}/packaging/maintainer/corvane-bridge/prerm
  ${PROJECT_SOURCE_DIR}/packaging/maintainer/corvane-bridge/postrm)
set(CPACK_DEBIAN_BRIDGE_DESCRIPTION
"Corvane temperature modules to MQTT and Prometheus, as a service
corvane-bridge polls every Corvane temperature transmitter module on every
serial line and Modbus TCP gateway of a host and publishes their values to
an MQTT broker (with Home Assistant discovery) and to Prometheus; set
messages write the settings the file allows. It runs unattended under
systemd in a sandbox, and needs no window system: a small line host
installs this package alone.")

include(CPack)
