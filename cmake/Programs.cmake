# vantrel_install_program(<target> "<what it does, one line>")
#
# Installs one of the programs users run, into bin/ on Linux and beside the read-me in the
# Windows zip. On Linux its man page is made from its own --help and --version by help2man at
# build time and installed with it, so the manual never drifts from the program. A new program
# takes one call of this function.
find_program(VANTREL_HELP2MAN help2man)
if(NOT CMAKE_CROSSCOMPILING AND NOT VANTREL_HELP2MAN)
  message(STATUS "help2man not found: the programs are built without man pages "
                 "(scripts/setup-debian.sh installs it)")
endif()

if(WIN32)
  set(VANTREL_PROGRAM_DESTINATION .)
else()
  set(VANTREL_PROGRAM_DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

function(vantrel_install_program target summary)
  install(TARGETS ${target} RUNTIME DESTINATION ${VANTREL_PROGRAM_DESTINATION})
  if(NOT WIN32 AND CMAKE_OBJCOPY)
    # The compilers' version notes (.comment) are of no use in an installed program; the
    # package's strip leaves them, as Debian's own packaging would not.
    install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VANTREL_PROGRAM_DESTINATION}/${target}\")")
  endif()
  if(CMAKE_CROSSCOMPILING OR NOT VANTREL_HELP2MAN)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    # No display is needed: every program answers --help and --version before it opens one.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${VANTREL_HELP2MAN} --no-info --section=1 --name=${summary} --output=${page}
            $<TARGET_FILE:${target}>
    # -n: no time stamp in the archive, so that the same program gives the same page.
    COMMAND gzip -n -9 -f ${page}
    DEPENDS ${target}
    COMMENT "Writing the man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
