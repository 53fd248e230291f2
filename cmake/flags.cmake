# Compiler settings shared by every target.
add_compile_options(-Wall -Wextra)
if(KAV_WERROR)
  add_compile_options(-Werror)
endif()
if(KAV_FUZZ)
  # Fuzz builds (clang): every library carries coverage and the sanitizers;
  # only the fuzz targets link libFuzzer itself (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                      -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KAV_SANITIZE)
  # The vptr check needs type information, which the module code (built
  # without RTTI) does not emit.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# The module itself: no exceptions, no RTTI, small code, unused sections dropped.
# The module runs one thread, so function-local statics need no guards (the
# guard code would drag the C++ exception runtime, over 100 KB, into the
# Windows module).
set(KAV_MODULE_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -ffunction-sections
    -fdata-sections)
if(WIN32)
  # MinGW g++ puts zero-initialised objects built with -fdata-sections into
  # .data$ sections, so every zeroed table and buffer (CRC table, run state,
  # AES tables...) would be stored in the file; without it they go to .bss.
  list(REMOVE_ITEM KAV_MODULE_FLAGS -fdata-sections)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # i686 unwind tables (.eh_frame) only serve C++ exceptions, which the
    # module does not use. x86_64 keeps its tables: the system's unwinder
    # relies on them.
    list(APPEND KAV_MODULE_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables)
  endif()
endif()
# Hot decoding and crypto code is built for speed; everything else for size.
set(KAV_SPEED_FLAGS -O2)
set(KAV_SIZE_FLAGS -Os)
if(WIN32)
  set(KAV_MODULE_LINK_FLAGS -static -s -Wl,--gc-sections)
elseif(KAV_SANITIZE)
  set(KAV_MODULE_LINK_FLAGS -Wl,--gc-sections)
else()
  set(KAV_MODULE_LINK_FLAGS -s -Wl,--gc-sections)
endif()
