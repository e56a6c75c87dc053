# CRASH.KCX, a module that crashes in the export it is told to, built for
# every system (the other helpers are Linux-only) into test-helpers/. Built
# without sanitizers, so that its faults are real ones, and without
# kcx_add_module, which would give it sanitizer options and a list of exports
# to keep to.
set(helpers_dir ${CMAKE_BINARY_DIR}/test-helpers)
add_library(kcx_crash_module SHARED ${CMAKE_CURRENT_LIST_DIR}/crash_module.cpp)
target_link_libraries(kcx_crash_module PRIVATE kcx_interface)
target_compile_options(kcx_crash_module PRIVATE -fno-sanitize=all)
set_target_properties(kcx_crash_module PROPERTIES
  OUTPUT_NAME CRASH PREFIX "" SUFFIX ".KCX"
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${helpers_dir}
  RUNTIME_OUTPUT_DIRECTORY ${helpers_dir})
if(WIN32)
  # The undecorated names the host binds, as every module's .def gives them,
  # and the C++ runtime inside, as every module has it.
  target_sources(kcx_crash_module PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CRASH.def)
  target_link_options(kcx_crash_module PRIVATE -static -static-libgcc -static-libstdc++)
endif()
