# Writes the kcxhost man page with help2man: the page is kcxhost --help, and
# a COMMANDS section holds the --help of each command.
# Usage: cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=... -DINCLUDE=... -P man_page.cmake
set(include_text "[NAME]\nkcxhost \\- show, convert, check and draw colours through colour-model plug-ins\n\n[COMMANDS]\n")
foreach(command IN ITEMS convert check plane)
  execute_process(COMMAND ${PROGRAM} ${command} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed: ${result}")
  endif()
  # roff: a backslash is \e, and a line may not start with a dot or a quote.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include_text ".SS \"kcxhost ${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${INCLUDE} "${include_text}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --include=${INCLUDE}
                        --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()
