# The program's Debian package, made from the build as cpack makes it, holds the program folder
# and names what the program needs; a game's folder without its movies is refused with nothing
# written. Run by CTest ("package"):
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK=... -P package.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
function(expect what text pattern)
    if(NOT "${text}" MATCHES "${pattern}")
        message(FATAL_ERROR "${what}: no match for ${pattern} in:\n${text}")
    endif()
endfunction()
# package-game.sh with these arguments (then the game's name and the output folder) refuses,
# saying reason, and writes nothing.
function(expect_refused what reason)
    execute_process(COMMAND ${SOURCE_DIR}/scripts/package-game.sh ${ARGN} "Test Game" ${WORK}/out
        RESULT_VARIABLE refused OUTPUT_VARIABLE said ERROR_VARIABLE said)
    expect("${what}" "${refused}" "^1$")
    expect("why ${what} is refused" "${said}" "${reason}")
    file(GLOB written ${WORK}/out/*)
    if(written)
        message(FATAL_ERROR "${what}, refused, wrote ${written}")
    endif()
endfunction()

execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${WORK}/deb WORKING_DIRECTORY ${BUILD_DIR}
    RESULT_VARIABLE made OUTPUT_VARIABLE said ERROR_VARIABLE said)
file(GLOB package ${WORK}/deb/*.deb)
if(NOT made EQUAL 0 OR NOT package)
    message(FATAL_ERROR "cpack failed:\n${said}")
endif()
execute_process(COMMAND dpkg-deb -f ${package} Package Depends OUTPUT_VARIABLE control)
expect("the package's name" "${control}" "Package: quellara\n")
# (Debian 13 names some libraries anew after its change to 64-bit times: libqt6core6t64.)
foreach(needed libqt6webenginewidgets6 libqt6webenginecore6-bin "libqt6core6(t64)?" libqt6gui6
        fonts-dejavu-core)
    expect("what the package needs" "${control}" "[ ,]${needed}[ ,(\n]")
endforeach()
execute_process(COMMAND dpkg-deb -c ${package} OUTPUT_VARIABLE files)
foreach(file "usr/bin/quellara -> ../lib/quellara/quellara" usr/lib/quellara/quellara.bin
        usr/lib/quellara/runtime/ruffle.js usr/lib/quellara/modules/menu.swf
        usr/lib/quellara/modules/LCPng.swf usr/lib/quellara/modules/SaveFiles/
        usr/share/applications/quellara.desktop usr/share/icons/hicolor/scalable/apps/quellara.svg)
    expect("the package's files" "${files}" " \\./${file}\n")
endforeach()
# The launcher starts the program where nothing is missing, and says what is where it is.
execute_process(COMMAND dpkg-deb -x ${package} ${WORK}/root)
# A dock matches the window (its class is the program's name) to the desktop entry.
file(READ ${WORK}/root/usr/share/applications/quellara.desktop entry)
expect("the desktop entry" "${entry}" "\nStartupWMClass=Quellara\n")
execute_process(COMMAND sh -n ${WORK}/root/usr/lib/quellara/quellara RESULT_VARIABLE parsed)
if(NOT parsed EQUAL 0)
    message(FATAL_ERROR "The launcher is no shell script")
endif()
file(WRITE ${WORK}/root/usr/lib/quellara/quellara.bin "#!/bin/sh\necho started \"$@\"\n")
file(CHMOD ${WORK}/root/usr/lib/quellara/quellara.bin PERMISSIONS OWNER_READ OWNER_EXECUTE)
execute_process(COMMAND ${WORK}/root/usr/lib/quellara/quellara x OUTPUT_VARIABLE started
    ERROR_VARIABLE started)
expect("the launcher on a complete system" "${started}" "^started x\n$")

# A game's folder lacking one of its movies is refused, and nothing is written.
file(COPY ${BUILD_DIR}/shell/modules/ DESTINATION ${WORK}/game FILES_MATCHING PATTERN "*.swf")
file(REMOVE ${WORK}/game/game.swf)
expect_refused("a game without game.swf" "has no game.swf" ${WORK}/game)

# A game's folder with anything that is neither a file nor a folder is refused before anything
# is built, with the reason: a link to a file outside, to a device, to nothing, to a folder above.
file(WRITE ${WORK}/outside.txt "the user's own")
file(COPY ${BUILD_DIR}/shell/modules/ DESTINATION ${WORK}/linked FILES_MATCHING PATTERN "*.swf")
foreach(target ${WORK}/outside.txt /dev/zero ${WORK}/nothing-there ..)
    file(REMOVE ${WORK}/linked/sub/link)
    file(MAKE_DIRECTORY ${WORK}/linked/sub)
    file(CREATE_LINK ${target} ${WORK}/linked/sub/link SYMBOLIC)
    expect_refused("a game with a link to ${target}"
        "sub/link in the game's folder is a symbolic link: a game's folder may hold only files"
        ${WORK}/linked)
endforeach()

# The game's identity: a bad version, maintainer or icon is refused with the reason, and nothing
# is written.
file(WRITE ${WORK}/not-a-picture.txt "text")
foreach(case "--version;1.0-1;The game's version \"1.0-1\" starts with a digit"
        "--maintainer;nobody;is a name and a mail address in angle brackets"
        "--icon;${WORK}/not-a-picture.txt;is neither an SVG nor a PNG picture")
    list(GET case 0 option)
    list(GET case 1 value)
    list(GET case 2 reason)
    expect_refused("a game with ${option} ${value}" "${reason}" ${option} ${value}
        ${BUILD_DIR}/shell/modules)
endforeach()
