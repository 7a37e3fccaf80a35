# The update check talks HTTPS through libcurl (Debian: libcurl4-openssl-dev).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(velkaris_core PUBLIC PkgConfig::CURL)
