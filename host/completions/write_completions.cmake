# Writes kcxhost's shell completions, as kcxhost completion SHELL prints
# them from its table of commands, into a folder of the build tree.
# Usage: cmake -DPROGRAM=... -DOUTPUT_DIR=... -P write_completions.cmake
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(pair IN ITEMS "bash|kcxhost.bash" "zsh|_kcxhost" "fish|kcxhost.fish")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 shell)
  list(GET pair 1 name)
  # Written beside and then renamed: a failed run leaves no half a script.
  execute_process(COMMAND ${PROGRAM} completion ${shell}
    OUTPUT_FILE ${OUTPUT_DIR}/${name}.new RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT_DIR}/${name}.new)
    message(FATAL_ERROR "${PROGRAM} completion ${shell} failed: ${result}")
  endif()
  file(RENAME ${OUTPUT_DIR}/${name}.new ${OUTPUT_DIR}/${name})
endforeach()
