# quellara_game_command(NAME COMMAND_VAR REFUSAL_VAR): the command and package name of a game
# called NAME, or why NAME is refused. A name holds letters of any language (UTF-8), digits,
# spaces and . , : ! ? & ' + _ - and starts with a letter or digit. The command is the name in
# ASCII, its letters transliterated, in lower case with dashes; a name past ASCII gets six
# characters of its own after that, so that "Café" and "Cafe" are two games with two commands.
function(quellara_game_command name command_var refusal_var)
    set(${command_var} "" PARENT_SCOPE)
    set(${refusal_var} "" PARENT_SCOPE)
    string(REGEX REPLACE "[A-Za-z0-9 .,:!?&'+_-]" "" rest "${name}")
    string(MD5 mark "${name}")
    set(file "${CMAKE_CURRENT_BINARY_DIR}/game-name-${mark}.txt")
    file(WRITE "${file}" "${name}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 iconv -f UTF-8 -t UTF-32
        INPUT_FILE "${file}" RESULT_VARIABLE not_utf8 OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 iconv -f UTF-8 -t ASCII//TRANSLIT
        INPUT_FILE "${file}" OUTPUT_VARIABLE command ERROR_QUIET)
    file(REMOVE "${file}")
    if(name STREQUAL "" OR rest MATCHES "[ -~\t\n\r]" OR not_utf8 OR name MATCHES "^[ .,:!?&'+_-]")
        set(${refusal_var} "The game's name \"${name}\" may hold letters (of any language), digits, spaces and . , : ! ? & ' + _ - only, and starts with a letter or digit." PARENT_SCOPE)
        return()
    endif()
    string(TOLOWER "${command}" command)
    string(REGEX REPLACE "[^a-z0-9]+" "-" command "${command}")
    string(REGEX REPLACE "^-+|-+$" "" command "${command}")
    if(NOT rest STREQUAL "")
        string(SUBSTRING ${mark} 0 6 mark)
        if(command STREQUAL "")
            set(command "game")
        endif()
        string(APPEND command "-${mark}")
    elseif(command MATCHES "^.?$")
        set(command "game-${command}")
    endif()
    set(${command_var} "${command}" PARENT_SCOPE)
endfunction()
