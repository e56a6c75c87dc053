# Writes the kcxhost man page with help2man: the page is kcxhost --help, and
# a COMMANDS section holds the --help of each command it lists.
# and ROUND TRIPS the README's table of round trips.
# Usage: cmake -DHELP2MAN=... -DPROGRAM=... -DOUTPUT=... -DINCLUDE=... -DREADME=...
#              -P man_page.cmake
set(include_text "[NAME]\nkcxhost \\- show, convert, check and draw colours through colour-model plug-ins\n\n[COMMANDS]\n")
# The commands are those --help lists, each line of its Commands section
# led by a command's name.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${result}")
endif()
string(REGEX MATCH "\nCommands:\n(  [a-z][^\n]*\n|   [^\n]*\n)+" section "${help}")
string(REGEX MATCHALL "\n  [a-z]+" commands "${section}")
list(TRANSFORM commands STRIP)
if(NOT commands)
  message(FATAL_ERROR "no Commands section in ${PROGRAM} --help")
endif()
foreach(command IN LISTS commands)
  # As "kcxhost COMMAND --help" shows it; "help --help" would name no command.
  execute_process(COMMAND ${PROGRAM} help ${command}
    OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} help ${command} failed: ${result}")
  endif()
  # roff: a backslash is \e, and a line may not start with a dot or a quote.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include_text ".SS \"kcxhost ${command}\"\n.nf\n${help}.fi\n")
endforeach()
# What comes back of a round trip, per model: the README's table, which a
# test computes over every colour, so that the page states the same figures.
file(STRINGS ${README} round_trips ENCODING UTF-8
     REGEX "^\\| `[A-Z]+` +\\| [^|]+\\| [0-9,]+ +\\| [0-9,]+ +\\| [0-9]+ +\\|$")
if(NOT round_trips)
  message(FATAL_ERROR "no round-trip table in ${README}")
endif()
string(APPEND include_text "[ROUND TRIPS]\nA colour shown in a model and typed back "
       "(RGBtoX, then XtoRGB) over all 16777216 colours: how many come back exactly, "
       "how many the module refuses, and the largest difference in one channel.\n.nf\n"
       "model   scale   exact        refused   largest\n")
foreach(row IN LISTS round_trips)
  string(REGEX REPLACE "^\\| `([A-Z]+)` +\\| ([^ |]+) +\\| ([0-9,]+) +\\| ([0-9,]+) +\\| ([0-9]+) +\\|$"
                       "\\1;\\2;\\3;\\4;\\5" cells "${row}")
  list(GET cells 0 model)
  list(GET cells 1 scale)
  list(GET cells 2 exact)
  list(GET cells 3 refused)
  list(GET cells 4 largest)
  # Plain ASCII in columns: the dash of a range, or of no scale, as "-".
  string(REPLACE "–" "-" scale "${scale}")
  set(line "")
  foreach(pair IN ITEMS "${model}|8" "${scale}|8" "${exact}|13" "${refused}|10" "${largest}|0")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 cell)
    list(GET pair 1 width)
    string(LENGTH "${cell}" length)
    string(APPEND line "${cell}")
    while(length LESS width)
      string(APPEND line " ")
      math(EXPR length "${length} + 1")
    endwhile()
  endforeach()
  string(APPEND include_text "${line}\n")
endforeach()
string(APPEND include_text ".fi\n")
file(WRITE ${INCLUDE} "${include_text}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --include=${INCLUDE}
                        --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()
