# The editor draws with Cairo (text through its FreeType font face) and lives in an Xlib child
# window; the pictures and the JPEG background go through stb (Debian: libcairo2-dev,
# libfreetype-dev, libfontconfig-dev, libx11-dev, libstb-dev). Characters the bundled font lacks
# come from the system's fonts through fontconfig.
pkg_check_modules(VELKARIS_GRAPHICS REQUIRED IMPORTED_TARGET cairo cairo-ft cairo-xlib fontconfig freetype2 x11)
target_link_libraries(velkaris_platform PUBLIC PkgConfig::VELKARIS_GRAPHICS)
