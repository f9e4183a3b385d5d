# make install: the programs on the PATH, the defaults a user's program directory is filled
# from under share/karu, the manual pages. DESTDIR is honoured as usual.


set(karu_programs karu karuexe karucmd)
foreach(program notavis)
    if(TARGET ${program})
        list(APPEND karu_programs ${program})
    endif()
endforeach()
install(TARGETS ${karu_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The build's own helpers are of no use on the PATH; the help compiler is a user's tool.
foreach(tool append-resources build-slb build-font)
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/karu)
endforeach()
foreach(tool karuhlp)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# Relative to the executable: the programs find their defaults in ../share/karu.
get_property(karu_default_files GLOBAL PROPERTY KARU_DEFAULT_FILES)
install(FILES ${karu_default_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/karu)
# The demo disc of the image drive, which the drive finds there too.
install(FILES ${CMAKE_BINARY_DIR}/cd/DEMO.CUE ${CMAKE_BINARY_DIR}/cd/DEMO.BIN
    DESTINATION ${CMAKE_INSTALL_DATADIR}/karu/cd)

# The desktop entry starts the file manager in a window of its own.
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/karu.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# A stripping packager loses what rides behind a program image; this script puts the
# resources back behind the installed programs: reappend-resources BINDIR. Each program with
# resources is named by karu_install_resources(program type file ...).
function(karu_install_resources program)
    set(line "\"$<TARGET_FILE:append-resources>\" \"$bin/${program}\"")
    foreach(arg ${ARGN})
        string(APPEND line " \"${arg}\"")
    endforeach()
    set_property(GLOBAL APPEND_STRING PROPERTY KARU_REAPPEND_LINES "${line}\n")
endfunction()
karu_install_resources(karuexe ${karuexe_resource_args})
if(TARGET notavis AND DEFINED notavis_resource_args)
    karu_install_resources(notavis ${notavis_resource_args})
endif()
get_property(karu_reappend GLOBAL PROPERTY KARU_REAPPEND_LINES)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/reappend-resources CONTENT
"#!/bin/sh
# Puts the resources back behind the installed programs after a strip.
set -e
bin=\"$1\"
${karu_reappend}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
