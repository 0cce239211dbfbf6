# Settings of the build: the edition, the maker's hardware identifiers and web addresses.
# They land in one generated header, BuildSettings.h, read by the core.
set(ULVANE_EDITION "Ulvane" CACHE STRING "Edition key: Ulvane or Corvaline")
set(ULVANE_PRODUCT_NAME "Ulvane Tessaro" CACHE STRING "Product name shown to the user")

# The enclosure maker's hardware identifiers, compared with registry properties by the scanner.
set(ULVANE_TB_VENDOR_ID "0x5A17" CACHE STRING "Thunderbolt vendor id of the enclosure maker")
set(ULVANE_ENCLOSURE_MODEL_IDS "0x8041,0x8042,0x8043,0x8044,0x8045" CACHE STRING "Model ids of the multi-bay enclosures (five)")
set(ULVANE_DORVISH_USB_VENDOR_ID "0x3A17" CACHE STRING "The maker's first USB vendor id")
set(ULVANE_ULVANE_USB_VENDOR_ID "0x3A18" CACHE STRING "The maker's second USB vendor id")

# The maker's web pages. At run time ULVANE_WEB_HOST in the environment replaces the host (tests use it).
set(ULVANE_WEB_HOST "http://www.ulvane.example" CACHE STRING "Maker's web host; the version file is <host>/ts/version.txt")
set(ULVANE_PRODUCT_PAGE "http://www.ulvane.example/tessaro/" CACHE STRING "The program's page, opened by help")
set(ULVANE_COPYRIGHT "Copyright © 2026 Ulvane Ltd. All rights reserved." CACHE STRING "Maker's copyright line")

# Shop buttons of the Touch Bar as "tag|title|icon resource|shop page". The first three form the
# "Thunderbolt3 Series" group, the last two the "Thunderbolt Series" group, in this order.
set(ULVANE_TB3_GROUP_TAG "TB3" CACHE STRING "Model tag of the Thunderbolt3 Series group")
set(ULVANE_TB_GROUP_TAG "TB" CACHE STRING "Model tag of the Thunderbolt Series group")
set(ULVANE_SHOP_1 "T3Q|Tessaro T3 Quad|shop_T3Q.png|http://www.ulvane.example/shop/t3-quad" CACHE STRING "")
set(ULVANE_SHOP_2 "T3D|Tessaro T3 Duo|shop_T3D.png|http://www.ulvane.example/shop/t3-duo" CACHE STRING "")
set(ULVANE_SHOP_3 "T3M|Tessaro T3 Mini|shop_T3M.png|http://www.ulvane.example/shop/t3-mini" CACHE STRING "")
set(ULVANE_SHOP_4 "TQ|Tessaro Quad|shop_TQ.png|http://www.ulvane.example/shop/quad" CACHE STRING "")
set(ULVANE_SHOP_5 "TD|Tessaro Duo|shop_TD.png|http://www.ulvane.example/shop/duo" CACHE STRING "")
foreach(i 1 2 3 4 5)
    string(REPLACE "|" ";" fields "${ULVANE_SHOP_${i}}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
        message(FATAL_ERROR "ULVANE_SHOP_${i} must be \"tag|title|icon|address\", got \"${ULVANE_SHOP_${i}}\"")
    endif()
    list(GET fields 0 ULVANE_SHOP_${i}_TAG)
    list(GET fields 1 ULVANE_SHOP_${i}_TITLE)
    list(GET fields 2 ULVANE_SHOP_${i}_ICON)
    list(GET fields 3 ULVANE_SHOP_${i}_ADDRESS)
endforeach()

# The desktop's name for the program: its desktop entry, icon and metadata are named after it, and the
# window reports it (Wayland's app id). Reverse-DNS of the maker's host.
set(ULVANE_APP_ID "example.ulvane.Tessaro" CACHE STRING "Application id of the desktop entry, icon and metainfo")
set(ULVANE_MAKER_NAME "Ulvane Ltd." CACHE STRING "The maker, as the application metadata and the package name it")
set(ULVANE_MAKER_EMAIL "support@ulvane.example" CACHE STRING "Contact of the package's maintainer")
# A screenshot on the maker's site for the application metadata; none when empty.
set(ULVANE_SCREENSHOT_ADDRESS "" CACHE STRING "Address of a screenshot under ULVANE_WEB_HOST, or empty")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
