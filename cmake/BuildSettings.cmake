# Settings of the build: the edition, the maker's hardware identifiers and web addresses.
# They land in one generated header, BuildSettings.h, read by the core.
set(ULVANE_EDITION "Ulvane" CACHE STRING "Edition key: Ulvane or Corvaline")
set(ULVANE_PRODUCT_NAME "Ulvane Tessaro" CACHE STRING "Product name shown to the user")

# The enclosure maker's hardware identifiers, compared with registry properties by the scanner.
set(ULVANE_TB_VENDOR_ID "0x5A17" CACHE STRING "Thunderbolt vendor id of the enclosure maker")
set(ULVANE_ENCLOSURE_MODEL_IDS "0x8041,0x8042,0x8043,0x8044,0x8045" CACHE STRING "Model ids of the multi-bay enclosures (five)")
set(ULVANE_DORVISH_USB_VENDOR_ID "0x3A17" CACHE STRING "The maker's first USB vendor id")
set(ULVANE_ULVANE_USB_VENDOR_ID "0x3A18" CACHE STRING "The maker's second USB vendor id")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
