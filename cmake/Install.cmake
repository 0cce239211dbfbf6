# Install rules: the programs into bin/, and what a Linux desktop needs to show the program in its menu:
# the desktop entry, the icon in the hicolor theme, the AppStream metainfo and the man pages.
include(GNUInstallDirs)

set(ULVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# The programs find each other next to themselves, so they all go into the same folder.
set(ULVANE_INSTALLED_PROGRAMS "")
foreach(program ulvane-tessaro ulvane-world ulvane-dup ulvane-diskutil)
    if(TARGET ${program})
        list(APPEND ULVANE_INSTALLED_PROGRAMS ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        install(FILES ${ULVANE_PACKAGING_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endforeach()
# Builds just what is installed (scripts/package builds this rather than the tests and benchmarks).
add_custom_target(ulvane-programs DEPENDS ${ULVANE_INSTALLED_PROGRAMS})

set(ULVANE_SCREENSHOTS_XML "")
if(ULVANE_SCREENSHOT_ADDRESS)
    string(FIND "${ULVANE_SCREENSHOT_ADDRESS}" "${ULVANE_WEB_HOST}/" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "ULVANE_SCREENSHOT_ADDRESS must be on the maker's site ${ULVANE_WEB_HOST}/")
    endif()
    set(ULVANE_SCREENSHOTS_XML "  <screenshots>\n    <screenshot type=\"default\">\n      <image>${ULVANE_SCREENSHOT_ADDRESS}</image>\n    </screenshot>\n  </screenshots>\n")
endif()

set(ULVANE_DESKTOP_FILE ${CMAKE_BINARY_DIR}/packaging/${ULVANE_APP_ID}.desktop)
set(ULVANE_METAINFO_FILE ${CMAKE_BINARY_DIR}/packaging/${ULVANE_APP_ID}.metainfo.xml)
configure_file(${ULVANE_PACKAGING_DIR}/app.desktop.in ${ULVANE_DESKTOP_FILE} @ONLY)
configure_file(${ULVANE_PACKAGING_DIR}/app.metainfo.xml.in ${ULVANE_METAINFO_FILE} @ONLY)
install(FILES ${ULVANE_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ULVANE_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size 16 22 24 32 48 64 128 256 512)
    install(FILES ${ULVANE_PACKAGING_DIR}/icons/app-icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${ULVANE_APP_ID}.png)
endforeach()
install(FILES ${ULVANE_PACKAGING_DIR}/icons/app-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ULVANE_APP_ID}.svg)

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/copyright CONTENT "${ULVANE_PRODUCT_NAME}\n${ULVANE_COPYRIGHT}\n")
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ulvane-tessaro)
