# The editor's three addresses, chosen at configure time and compiled in through a generated
# header (EditorSettings.h): where users write for support, which server answers the update check
# (https, no trailing slash; the check asks for "<address>/latest_version.txt"), and the product's
# web page that the update button opens. Override with -DupdateServerAddress=... and so on.
set(supportEmailAddress "support@tamborix.example" CACHE STRING "Support e-mail address shown in the support dialog")
set(updateServerAddress "https://tamborix.example" CACHE STRING "HTTPS base address of the update server, no trailing slash")
set(productPageAddress "https://tamborix.example" CACHE STRING "HTTPS address of the product's web page")

# The values end up inside C++ string literals and in requests, so only plain forms are accepted.
if(NOT supportEmailAddress MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "supportEmailAddress must be a plain e-mail address, not '${supportEmailAddress}'")
endif()
if(NOT updateServerAddress MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~-]+)*$")
    message(FATAL_ERROR "updateServerAddress must be an https address without a trailing slash, not '${updateServerAddress}'")
endif()
if(NOT productPageAddress MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "productPageAddress must be a plain https address, not '${productPageAddress}'")
endif()

set(currentVersionString "${PROJECT_VERSION}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/EditorSettings.h.in" "${CMAKE_BINARY_DIR}/generated/EditorSettings.h" @ONLY)
target_include_directories(tamborix_core PUBLIC "${CMAKE_BINARY_DIR}/generated")
