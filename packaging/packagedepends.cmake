# Read by cpack as it makes the Debian package: the packages the program's binary links, found
# by dpkg-shlibdeps from the binary alone, before what the package names itself.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(work "${QUELLARA_SHLIBDEPS_DIR}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O "${QUELLARA_PROGRAM_FILE}"
    WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed OUTPUT_VARIABLE found ERROR_VARIABLE said)
string(REGEX MATCH "shlibs:Depends=([^\n]*)" found "${found}")
if(failed OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "dpkg-shlibdeps found nothing the program needs: ${said}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
