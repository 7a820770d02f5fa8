# Compiler and linker settings shared by every target.

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_SCAN_FOR_MODULES OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

# Frame pointers let the main-thread watchdog walk a stalled thread's stack from a signal handler;
# bench/weft/frame_pointers.md has what they cost.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g -D_GLIBCXX_ASSERTIONS")
set(CMAKE_CXX_FLAGS_CHECKED "-O1 -g1 -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS")

# Resting animation states are compared exactly, so no fused multiply-add.
add_compile_options(-ffp-contract=off -fstack-protector-strong)
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12's optimiser raises these inside std::string, std::optional and std::variant.
  add_compile_options(-Wno-restrict -Wno-maybe-uninitialized -Wno-array-bounds
                      -Wno-stringop-overflow -Wno-stringop-overread -Wno-free-nonheap-object)
endif()
# Start-up code, cold paths and the rest each in a block of their own, as GNU ld lays them out:
# the code a start runs then shares fewer pages with code it never calls.
add_link_options(-fuse-ld=mold -Wl,--as-needed -Wl,-z,keep-text-section-prefix)

if(QUILLET_SANITIZERS)
  add_compile_options(-fsanitize=${QUILLET_SANITIZERS} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUILLET_SANITIZERS})
  # A checked program carries debug info for the reports' file and line, several times its code:
  # compressed, it takes a third of the room, and the checkers' symbolizers read it as it is.
  # Linked not position independent, the pointers in its data need no relocation records, which
  # for the undefined-behaviour checker's record of each check take nearly as much as the data.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
if(QUILLET_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link -Wno-error)
endif()

# Paths are hashed relative to the checkout, so that every checkout shares one cache.
find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime ${CCACHE})
endif()
