# The Debian package, made by CPack from the install rules (scripts/package runs it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ulvane-tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ULVANE_MAKER_NAME}")
set(CPACK_PACKAGE_CONTACT "${ULVANE_MAKER_NAME} <${ULVANE_MAKER_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copy files from one disk to up to four disks at once")
set(CPACK_PACKAGE_DESCRIPTION
    "${ULVANE_PRODUCT_NAME} duplicates files from one disk to up to four disks at once, in multi-bay\n\
Thunderbolt enclosures: it reads every block of the source once, writes it to every destination,\n\
verifies the copies and logs every run. ulvane-dup does the same from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ULVANE_PRODUCT_PAGE}")
# The libraries the programs link (Qt, the C++ runtime) become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools the live machine and the scanner run as child processes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "coreutils, util-linux, mount")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, polkitd | policykit-1, fdisk, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "exfatprogs")
set(CPACK_STRIP_FILES ON)
include(CPack)
