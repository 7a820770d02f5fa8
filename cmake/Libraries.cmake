# Third-party libraries. scripts/check-includes says which folders may use each.

find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets DBus)
find_program(GLSLC glslc REQUIRED)

# Each becomes the target PkgConfig::<name>.
find_package(PkgConfig REQUIRED)
foreach(name IN ITEMS fontconfig freetype2 harfbuzz icu-uc libarchive libavcodec libavformat
                      libavutil libcrypto libjpeg libmariadb libpq libpulse libsecret-1
                      libswresample libswscale spng sqlite3 vulkan wayland-client wayland-server
                      xcb xcb-present xcb-shape)
  pkg_check_modules(${name} REQUIRED QUIET IMPORTED_TARGET ${name})
endforeach()
# The Wayland protocols whose client code the build generates.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols is missing")
endif()
