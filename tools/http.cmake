# The update check talks HTTPS through libcurl (Debian: libcurl4-openssl-dev for the header). The
# library is opened at run time when a check runs, never linked, so that the module loads and plays
# on a machine without it: only its include folder is used here.
pkg_check_modules(CURL REQUIRED libcurl)
target_include_directories(velkaris_core SYSTEM PRIVATE ${CURL_INCLUDE_DIRS})
