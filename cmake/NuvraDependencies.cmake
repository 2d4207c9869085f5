# Every outside library is found here once; areas link the imported targets they use.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SDL2 REQUIRED)
find_package(Vulkan REQUIRED)
find_package(X11 REQUIRED)
find_package(Fontconfig REQUIRED)
if(NUVRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(NUVRA_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The CPU Vulkan device (Mesa's lavapipe) used by gpu and e2e tests.
find_file(NUVRA_CPU_VULKAN_ICD lvp_icd.x86_64.json PATHS /usr/share/vulkan/icd.d NO_DEFAULT_PATH)
if(NOT NUVRA_CPU_VULKAN_ICD)
  set(NUVRA_CPU_VULKAN_ICD /usr/share/vulkan/icd.d/lvp_icd.x86_64.json)
endif()

# The desktop bus (media controls, portals) and the trash: GIO.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)

# Stereo-format detection: regular expressions for name tokens, FFTs for pixel verification.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET GLOBAL libpcre2-8)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET GLOBAL fftw3f)

# Still pictures: libjpeg-turbo, libpng, libtiff and OpenEXR (its C core reads blocks for the row
# route; its C++ library decodes whole pictures of the shapes the rows do not take).
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(OpenEXR CONFIG REQUIRED)
