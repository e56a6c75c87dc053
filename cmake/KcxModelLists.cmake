# What this tree adds to kcx_add_module (cmake/KcxModule.cmake, the file that
# find_package(Kcx) installs for modules built elsewhere): where each module
# goes, who knows of it, and the sanitizer and version-resource options
# (kcx_sanitize_module, from cmake/KcxSanitize.cmake).
#
# kcx_add_module(<target> NAME <model> DEF <file.def> SOURCES <src>...
#                [LIBRARIES <lib>...] [HOST_DESCRIPTION <file.cpp>]
#                [EXACT_INVERSE] [MEANT_WRAPS <file.ignorelist>] [BENCH <file.h>]
#                [TEST_ONLY | UNLISTED])
#
# - a product module (neither flag) is built into the top of the build tree,
#   where the host finds it, and is installed and packaged. The host shows the
#   product models in the order of their kcx_add_module calls, that is of the
#   add_subdirectory lines in the top CMakeLists.txt. HOST_DESCRIPTION names
#   the source, in the model's folder, that defines
#   kcx::<model in lower case>::kDescription, the record of model_records.h
#   that tells the host what it knows of the model beyond the contract (its
#   labels, its plane axes, its setting). BENCH names the model's header of
#   benchmark rows, in its folder: a function template
#   kcx::<model in lower case>::AddBenchRows(add) that hands each row (a
#   model_records.h bench::ModelRow) and its inlined compute limit to `add`.
#   EXACT_INVERSE promises that RGBtoX gives back every value that XtoRGB
#   accepts, which the tests and fuzzers then hold it to.
# - MEANT_WRAPS names the model's list of functions whose unsigned arithmetic
#   wraps on purpose, which clang's unsigned-wrap checks then leave alone in
#   the sanitizer build; a wrap anywhere else in any module stops that build.
# - TEST_ONLY: a model that only the tests know, built into test-models/ of the
#   build tree, where no user looks for modules; every test that goes over all
#   models covers it, and nothing installs it.
# - UNLISTED: a module made for one test or tool (a broken module, the
#   benchmark's floor), built into its own folder of the build tree and on no
#   list at all.
# On Windows every module of the tree also carries the project's version
# resource.
#
# kcx_write_built_models(), once the whole tree is read, writes what the build
# knows of its models for the code and the scripts that go over all of them.
include(KcxModule)
include(KcxVersionInfo)

# Called by kcx_add_module, once the module is made, with what it was given.
function(kcx_record_module target kind exact_inverse description bench meant_wraps)
  if(kind STREQUAL "test-only")
    set(output_dir ${CMAKE_BINARY_DIR}/test-models)
  elseif(kind STREQUAL "unlisted")
    set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
  else()
    set(output_dir ${CMAKE_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir}
    KCX_EXACT_INVERSE "${exact_inverse}")
  get_target_property(model ${target} KCX_MODEL)
  kcx_version_info(${target} FILENAME ${model}.KCX DESCRIPTION "${model} colour-model plug-in")
  if(meant_wraps)
    kcx_sanitize_module(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${meant_wraps})
  else()
    kcx_sanitize_module(${target} "")
  endif()

  if(kind STREQUAL "unlisted")
    return()
  endif()
  if(kind STREQUAL "test-only")
    set_property(GLOBAL APPEND PROPERTY KCX_TEST_MODULE_TARGETS ${target})
    return()
  endif()
  # Product modules: installed, packaged, loaded by the host by default.
  if(description)
    set_target_properties(${target} PROPERTIES
      KCX_HOST_DESCRIPTION ${CMAKE_CURRENT_SOURCE_DIR}/${description})
  endif()
  if(bench)
    set_target_properties(${target} PROPERTIES KCX_BENCH ${CMAKE_CURRENT_SOURCE_DIR}/${bench})
  endif()
  set_property(GLOBAL APPEND PROPERTY KCX_MODULE_TARGETS ${target})
endfunction()

# Writes, in generated/ of the build tree, every product model in display
# order, then every test-only model, each with its file and its exports as its
# .def lists them:
# - kcx_built_models.h, for the host, the tests, fuzzers and benchmarks:
#   kcx::built::kModels; kKnownModels, the product models with their host
#   descriptions; and, for a file that defines KCX_BUILT_BENCH_ROWS first,
#   ForEachModelBench, which calls the BENCH header's AddBenchRows of every
#   product model that has one;
# - kcx_built_models.cmake, the same for CMake scripts and shell scripts: a
#   list KCX_BUILT_MODELS of "NAME|FILE|EXPORT,EXPORT,...|TEST_ONLY" entries.
# It also gives the host the description sources it compiles. Called once, at
# the end of the top CMakeLists.txt, when every module is known.
function(kcx_write_built_models)
  get_property(product GLOBAL PROPERTY KCX_MODULE_TARGETS)
  get_property(test_only GLOBAL PROPERTY KCX_TEST_MODULE_TARGETS)
  set(arrays "")
  set(entries "")
  set(script_entries "")
  # Programs cross-built for Windows run under wine, which sees / as drive Z:.
  set(prefix "")
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(prefix "Z:")
  endif()
  foreach(target IN LISTS product test_only)
    get_target_property(model ${target} KCX_MODEL)
    get_target_property(exports ${target} KCX_EXPORTS)
    set(quoted "")
    foreach(name IN LISTS exports)
      list(APPEND quoted "\"${name}\"")
    endforeach()
    list(JOIN quoted ", " quoted)
    string(APPEND arrays "inline constexpr const char* k${model}Exports[] = {${quoted}};\n")
    set(flag false)
    if(target IN_LIST test_only)
      set(flag true)
    endif()
    get_target_property(exact ${target} KCX_EXACT_INVERSE)
    set(exact_flag false)
    if(exact)
      set(exact_flag true)
    endif()
    string(APPEND entries "    {\"${model}\", \"${prefix}$<TARGET_FILE:${target}>\", "
                          "k${model}Exports, ${exact_flag}, ${flag}},\n")
    list(JOIN exports "," export_list)
    string(APPEND script_entries "  \"${model}|$<TARGET_FILE:${target}>|${export_list}|${flag}\"\n")
  endforeach()

  set(declarations "")
  set(known "")
  set(descriptions "")
  set(bench_includes "")
  set(bench_calls "")
  foreach(target IN LISTS product)
    get_target_property(model ${target} KCX_MODEL)
    string(TOLOWER "${model}" space)
    get_target_property(description ${target} KCX_HOST_DESCRIPTION)
    if(description)
      string(APPEND declarations "namespace kcx::${space} {\n"
                                 "extern const ModelDescription kDescription;\n}\n")
      string(APPEND known "    {\"${model}\", &kcx::${space}::kDescription},\n")
      list(APPEND descriptions ${description})
    else()
      string(APPEND known "    {\"${model}\", nullptr},\n")
    endif()
    get_target_property(bench ${target} KCX_BENCH)
    if(bench)
      string(APPEND bench_includes "#include \"${bench}\"\n")
      string(APPEND bench_calls "  kcx::${space}::AddBenchRows(add);\n")
    endif()
  endforeach()
  if(TARGET kcx_host_core AND descriptions)
    target_sources(kcx_host_core PRIVATE ${descriptions})
  endif()

  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/kcx_built_models.cmake CONTENT
"# Generated by the build from its kcx_add_module calls: do not edit.
set(KCX_BUILT_MODELS
${script_entries})
")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/kcx_built_models.h CONTENT
"// Generated by the build from its kcx_add_module calls: do not edit.
// Every model the build makes, product models in display order first.
#ifndef KCX_BUILT_MODELS_H
#define KCX_BUILT_MODELS_H

#include <span>

#include \"model_records.h\"

${declarations}
namespace kcx::built {

struct BuiltModel {
  const char* name;                      // \"HLS\"
  const char* path;                      // the built file
  std::span<const char* const> exports;  // as its .def file lists them
  bool exactInverse;                     // RGBtoX(XtoRGB(v)) == v for every v accepted
  bool testOnly;                         // built for the tests alone
};

${arrays}
inline constexpr BuiltModel kModels[] = {
${entries}};

// The product models in display order, each with its host description or
// none.
struct KnownModel {
  const char* name;
  const ModelDescription* description;
};
inline constexpr KnownModel kKnownModels[] = {
${known}};

}  // namespace kcx::built

#ifdef KCX_BUILT_BENCH_ROWS
${bench_includes}
namespace kcx::built {

// Calls add(row, limit) for each row of each model: the limit is the model's
// own functor type, so that it stays inlined where `add` instantiates it.
template <typename Add>
void ForEachModelBench(Add& add) {
${bench_calls}}

}  // namespace kcx::built
#endif  // KCX_BUILT_BENCH_ROWS

#endif  // KCX_BUILT_MODELS_H
")
endfunction()
