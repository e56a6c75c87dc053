# Sanitizer builds, chosen with KCX_SANITIZE (clang only):
#
#   address,undefined   AddressSanitizer and UndefinedBehaviorSanitizer on
#                       everything (the asan-ubsan preset)
#   thread              ThreadSanitizer on everything (the tsan preset)
#   fuzzer              libFuzzer coverage with address and undefined (the
#                       fuzz preset); the fuzzers link libFuzzer's own main
#
# Every report stops the program (-fno-sanitize-recover=all), so a test that
# trips one fails. The modules are also built with clang's integer checks:
# implicit conversions that lose bits or change sign, and unsigned wraps
# except where the model's own meant-wraps.ignorelist says a wrap is the
# arithmetic.
set(KCX_SANITIZE "" CACHE STRING "Sanitizers: address,undefined | thread | fuzzer (clang only)")

set(KCX_FUZZING OFF)
if(KCX_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KCX_SANITIZE needs clang: configure with the asan-ubsan, tsan or fuzz "
                        "preset, or -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(KCX_SANITIZE STREQUAL "fuzzer")
    set(KCX_FUZZING ON)
    set(kcx_sanitizers address,undefined)
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    set(kcx_sanitizers ${KCX_SANITIZE})
  endif()
  add_compile_options(-fsanitize=${kcx_sanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${kcx_sanitizers})
endif()

# What a sanitizer build adds to a module, with the model's list of the
# functions whose unsigned wraps are meant (or ""); kcx_add_module calls it.
function(kcx_sanitize_module module meant_wraps)
  if(NOT KCX_SANITIZE)
    return()
  endif()
  if(NOT KCX_SANITIZE STREQUAL "thread")
    target_compile_options(${module} PRIVATE -fsanitize=integer)
    if(meant_wraps)
      target_compile_options(${module} PRIVATE -fsanitize-ignorelist=${meant_wraps})
      # A changed list recompiles the module.
      get_target_property(sources ${module} SOURCES)
      set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${meant_wraps})
    endif()
  endif()
  # The sanitizer runtime lives in the program that loads the module, so the
  # module's references to it are left to the loader: this undoes the
  # module's --no-undefined, which comes earlier on the link line.
  target_link_options(${module} PRIVATE -Wl,-z,undefs)
endfunction()
