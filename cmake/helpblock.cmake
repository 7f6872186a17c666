# mutar_install_help(TARGET TEXTDIR): appends the help block built from the
# section texts in TEXTDIR to TARGET as the last step of linking it.
#
# Each text file is named ID-name.txt; ID is its section id. The texts and
# the installer are link dependencies of TARGET, so editing either relinks
# it, and every link is followed by the installer: a fresh link never
# carries an old block.
# The program is installed as a plain file (install(PROGRAMS)), which is
# copied byte for byte: no RPATH edit and no strip, even under
# "cmake --install --strip", can drop the block.
include(GNUInstallDirs)

# mutar_help_texts(TEXTDIR TEXTS SECTIONS): the text files of TEXTDIR in
# TEXTS, and in SECTIONS the ID=FILE arguments that the help tools take.
function(mutar_help_texts textdir textsvar sectionsvar)
  file(GLOB texts CONFIGURE_DEPENDS ${textdir}/*.txt)
  list(SORT texts COMPARE NATURAL)
  set(sections)
  foreach(text IN LISTS texts)
    get_filename_component(name ${text} NAME)
    if(NOT name MATCHES "^([0-9]+)-")
      message(FATAL_ERROR "${text}: help text names start with the section id, as 0-usage.txt")
    endif()
    list(APPEND sections "${CMAKE_MATCH_1}=${text}")
  endforeach()
  if(NOT sections)
    message(FATAL_ERROR "${textdir}: no help texts")
  endif()
  set(${textsvar} ${texts} PARENT_SCOPE)
  set(${sectionsvar} ${sections} PARENT_SCOPE)
endfunction()

function(mutar_install_help target textdir)
  mutar_help_texts(${textdir} texts sections)

  # The linker takes a library member only when something refers to it; the
  # installer needs the record in every program, so it is asked for by name.
  target_link_options(${target} PRIVATE -Wl,--undefined=hxinstall)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${texts} $<TARGET_FILE:helpinst>)
  add_dependencies(${target} helpinst)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:helpinst> $<TARGET_FILE:${target}> ${sections}
    COMMENT "Installing help into ${target}"
    VERBATIM)

  install(PROGRAMS $<TARGET_FILE:${target}> TYPE BIN)
endfunction()

# mutar_man_page(PROGRAM TEXTDIR COMPANION): writes PROGRAM.1 into the build
# folder from the same section texts, with COMPANION under SEE ALSO, as part
# of every build, and installs it under share/man/man1.
function(mutar_man_page program textdir companion)
  mutar_help_texts(${textdir} texts sections)
  set(page ${CMAKE_BINARY_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND helpman ${page} ${program} ${companion} ${sections}
    DEPENDS helpman ${texts}
    COMMENT "Writing the manual page ${program}.1"
    VERBATIM)
  add_custom_target(${program}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
