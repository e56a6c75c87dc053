# What this tree adds to kcx_add_module (cmake/KcxModule.cmake, the file that
# find_package(Kcx) installs for modules built elsewhere): where each module
# goes, who knows of it, and the sanitizer and version-resource options
# (kcx_sanitize_module, from cmake/KcxSanitize.cmake).
#
# kcx_add_module(<target> NAME <model> DEF <file.def> SOURCES <src>...
#                [LIBRARIES <lib>...] [RANK <n>] [HOST_DESCRIPTION <file.cpp>]
#                [EXACT_INVERSE] [MEANT_WRAPS <file.ignorelist>] [BENCH <file.h>]
#                [TEST_ONLY | UNLISTED])
#
# - a product module (neither flag) is built into the top of the build tree,
#   where the host finds it, and is installed and packaged. RANK places it in
#   the host's display order (lower first); HOST_DESCRIPTION names the source,
#   in the model's folder, that tells the host what it knows of the model
#   beyond the contract (its labels, its plane axes, its setting). BENCH
#   names the model's header of benchmark rows, in its folder: a function
#   template kcx::<model in lower case>::AddBenchRows(add) that hands each row
#   (its name, its target, its setting) and its inlined compute limit to `add`.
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
# kcx_write_known_models() (for the host, once the product models are read) and
# kcx_write_built_models() (once the whole tree is read) write what the build
# knows of its models for the code that goes over all of them.
include(KcxModule)
include(KcxVersionInfo)

set(KCX_MODULE_HOOK kcx_list_module)
set(KCX_MODULE_HOOK_KEYWORDS TEST_ONLY UNLISTED EXACT_INVERSE RANK HOST_DESCRIPTION MEANT_WRAPS BENCH)

# Called by kcx_add_module with the new module and its arguments.
function(kcx_list_module target)
  cmake_parse_arguments(ARG "TEST_ONLY;UNLISTED;EXACT_INVERSE"
                        "NAME;DEF;RANK;HOST_DESCRIPTION;MEANT_WRAPS;BENCH"
                        "SOURCES;LIBRARIES" ${ARGN})
  if(ARG_TEST_ONLY AND ARG_UNLISTED)
    message(FATAL_ERROR "kcx_add_module(${target}): TEST_ONLY and UNLISTED exclude each other")
  endif()
  if(ARG_TEST_ONLY)
    set(output_dir ${CMAKE_BINARY_DIR}/test-models)
  elseif(ARG_UNLISTED)
    set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
  else()
    set(output_dir ${CMAKE_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir}
    KCX_EXACT_INVERSE ${ARG_EXACT_INVERSE})
  kcx_version_info(${target} FILENAME ${ARG_NAME}.KCX DESCRIPTION "${ARG_NAME} colour-model plug-in")
  if(ARG_MEANT_WRAPS)
    kcx_sanitize_module(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MEANT_WRAPS})
  else()
    kcx_sanitize_module(${target} "")
  endif()

  if(ARG_UNLISTED)
    return()
  endif()
  if(ARG_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY KCX_TEST_MODULE_TARGETS ${target})
    return()
  endif()
  # Product modules: installed, packaged, loaded by the host by default.
  if(NOT DEFINED ARG_RANK)
    set(ARG_RANK 1000)
  endif()
  set_target_properties(${target} PROPERTIES KCX_RANK ${ARG_RANK})
  if(ARG_HOST_DESCRIPTION)
    set_target_properties(${target} PROPERTIES
      KCX_HOST_DESCRIPTION ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_HOST_DESCRIPTION})
  endif()
  if(ARG_BENCH)
    cmake_path(ABSOLUTE_PATH ARG_BENCH BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
               OUTPUT_VARIABLE bench)
    cmake_path(RELATIVE_PATH bench BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES KCX_BENCH ${bench})
  endif()
  set_property(GLOBAL APPEND PROPERTY KCX_MODULE_TARGETS ${target})
endfunction()

# The product modules in display order: by rank, then by model name.
function(kcx_product_modules_in_order result)
  get_property(targets GLOBAL PROPERTY KCX_MODULE_TARGETS)
  set(keyed "")
  foreach(target IN LISTS targets)
    get_target_property(rank ${target} KCX_RANK)
    get_target_property(model ${target} KCX_MODEL)
    # Zero-padded, so that the text order is the numeric order.
    string(LENGTH "${rank}" digits)
    math(EXPR pad "6 - ${digits}")
    string(REPEAT "0" ${pad} zeros)
    list(APPEND keyed "${zeros}${rank}|${model}|${target}")
  endforeach()
  list(SORT keyed)
  set(ordered "")
  foreach(entry IN LISTS keyed)
    string(REGEX REPLACE "^[^|]*\\|[^|]*\\|" "" target "${entry}")
    list(APPEND ordered ${target})
  endforeach()
  set(${result} ${ordered} PARENT_SCOPE)
endfunction()

# Writes generated/kcx_built_models.h of the build tree, for the tests,
# fuzzers and benchmarks: every product model in display order, then every
# test-only model, each with its file and its exports as its .def lists them;
# and generated/kcx_built_models.cmake, the same for CMake scripts, as a list
# KCX_BUILT_MODELS of "NAME|FILE|EXPORT,EXPORT,...|TEST_ONLY" entries.
# Also generated/kcx_built_benches.h, for the benchmarks: ForEachModelBench,
# which calls the BENCH header's AddBenchRows of every product model that has
# one, in display order.
# Called once, at the end of the top CMakeLists.txt, when every module is known.
function(kcx_write_built_models)
  kcx_product_modules_in_order(product)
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
    if(target IN_LIST test_only)
      set(flag true)
    else()
      set(flag false)
    endif()
    get_target_property(exact ${target} KCX_EXACT_INVERSE)
    if(exact)
      set(exact true)
    else()
      set(exact false)
    endif()
    string(APPEND entries "    {\"${model}\", \"${prefix}$<TARGET_FILE:${target}>\", "
                          "k${model}Exports, ${exact}, ${flag}},\n")
    list(JOIN exports "," export_list)
    string(APPEND script_entries "  \"${model}|$<TARGET_FILE:${target}>|${export_list}|${flag}\"\n")
  endforeach()
  set(bench_includes "")
  set(bench_calls "")
  foreach(target IN LISTS product)
    get_target_property(bench ${target} KCX_BENCH)
    if(bench)
      get_target_property(model ${target} KCX_MODEL)
      string(TOLOWER "${model}" space)
      string(APPEND bench_includes "#include \"${bench}\"\n")
      string(APPEND bench_calls "  kcx::${space}::AddBenchRows(add);\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/kcx_built_benches.h CONTENT
"// Generated by the build from its kcx_add_module calls: do not edit.
// The benchmark rows of every product model, in display order.
#ifndef KCX_BUILT_BENCHES_H
#define KCX_BUILT_BENCHES_H

${bench_includes}
namespace kcx::built {

// Calls add(row, limit) for each row of each model: the limit is the model's
// own functor type, so that it stays inlined where `add` instantiates it.
template <typename Add>
void ForEachModelBench(Add& add) {
${bench_calls}}

}  // namespace kcx::built

#endif  // KCX_BUILT_BENCHES_H
")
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

}  // namespace kcx::built

#endif  // KCX_BUILT_MODELS_H
")
endfunction()

# Writes the host's list of the product models, in display order, each with
# its host-side description or none (host/model_description.h), and sets
# <sources> to what the host compiles for it: that list and the descriptions.
function(kcx_write_known_models sources)
  kcx_product_modules_in_order(product)
  set(declarations "")
  set(known "")
  set(files ${CMAKE_BINARY_DIR}/generated/kcx_known_models.cpp)
  foreach(target IN LISTS product)
    get_target_property(model ${target} KCX_MODEL)
    get_target_property(description ${target} KCX_HOST_DESCRIPTION)
    if(description)
      string(APPEND declarations "extern const ModelDescription k${model}Description;\n")
      string(APPEND known "    {\"${model}\", &k${model}Description},\n")
      list(APPEND files ${description})
    else()
      string(APPEND known "    {\"${model}\", nullptr},\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/kcx_known_models.cpp CONTENT
"// Generated by the build from its kcx_add_module calls: do not edit.
#include \"model_description.h\"

namespace kcx::host {

${declarations}
namespace {
const KnownModel kKnownModels[] = {
${known}};
}  // namespace

std::span<const KnownModel> KnownModels() {
  return kKnownModels;
}

}  // namespace kcx::host
")
  set(${sources} ${files} PARENT_SCOPE)
endfunction()
