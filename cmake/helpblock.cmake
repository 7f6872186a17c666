# mutar_install_help(TARGET TEXTDIR): builds the help block of TARGET from
# the section texts in TEXTDIR, links it into TARGET as its inner copy and
# appends it to TARGET as the last step of linking.
#
# Each text file is named ID-name.txt; ID is its section id. The block is
# made by the help installer before TARGET is linked, into
# TARGET.hxblock beside TARGET's objects; a generated source
# (TARGET_hxinner.cpp, from help/hxinner.cpp.in) takes it in with the
# assembler's .incbin into a loaded read-only section, and after every link
# the installer appends the same file to TARGET and patches its install
# record, refusing a program whose inner copy differs. Editing a text or the
# installer remakes the block, so TARGET is relinked and a fresh link never
# carries an old block. The program is installed as a target, so that
# "cmake --install --strip" strips it: the appended block goes, the inner
# copy stays and the help reader turns to it.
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

  set(block ${CMAKE_CURRENT_BINARY_DIR}/${target}.hxblock)
  add_custom_command(OUTPUT ${block}
    COMMAND helpinst -o ${block} ${sections}
    DEPENDS helpinst ${texts}
    COMMENT "Making the help block of ${target}"
    VERBATIM)
  if(block MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "${block}: the assembler takes no quote, backslash or line end in the path of the help block")
  endif()
  set(HXTARGET ${target})
  set(HXBLOCK ${block})
  set(HXBLOCKNAME ${target}.hxblock)
  set(inner ${CMAKE_CURRENT_BINARY_DIR}/${target}_hxinner.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/help/hxinner.cpp.in ${inner} @ONLY)
  # The compiler's dependency scan does not see .incbin.
  set_source_files_properties(${inner} PROPERTIES OBJECT_DEPENDS ${block})
  target_sources(${target} PRIVATE ${inner} ${block})

  # The linker takes a library member only when something refers to it; the
  # installer needs the record in every program, so it is asked for by name.
  target_link_options(${target} PRIVATE -Wl,--undefined=hxinstall)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${block} $<TARGET_FILE:helpinst>)
  add_dependencies(${target} helpinst)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:helpinst> $<TARGET_FILE:${target}> --block ${block}
    COMMENT "Installing help into ${target}"
    VERBATIM)

  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# mutar_man_page(PROGRAM TEXTDIR COMPANION): writes PROGRAM.1 into the build
# folder from the same section texts, with COMPANION under SEE ALSO, as part
# of every build, and installs it under share/man/man1, compressed as
# Debian wants it (PROGRAM.1.gz, gzip -9n: no name, no time stamp) where
# gzip is at hand.
function(mutar_man_page program textdir companion)
  mutar_help_texts(${textdir} texts sections)
  set(page ${CMAKE_BINARY_DIR}/${program}.1)
  find_program(GZIP_BIN gzip)
  if(GZIP_BIN)
    set(packed ${CMAKE_BINARY_DIR}/${program}.1.gz)
    add_custom_command(OUTPUT ${page} ${packed}
      COMMAND helpman ${page} ${program} ${companion} ${sections}
      COMMAND ${GZIP_BIN} -9nkf ${page}
      DEPENDS helpman ${texts}
      COMMENT "Writing the manual page ${program}.1"
      VERBATIM)
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    add_custom_command(OUTPUT ${page}
      COMMAND helpman ${page} ${program} ${companion} ${sections}
      DEPENDS helpman ${texts}
      COMMENT "Writing the manual page ${program}.1"
      VERBATIM)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  add_custom_target(${program}_man ALL DEPENDS ${page})
endfunction()
