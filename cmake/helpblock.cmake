# mutar_install_help(TARGET TEXTDIR): appends the help block built from the
# section texts in TEXTDIR to TARGET as the last step of linking it.
#
# Each text file is named ID-name.txt; ID is its section id. The texts are
# link dependencies of TARGET, so editing one relinks it, and every link is
# followed by the installer: a fresh link never carries an old block.
# The program is installed as a plain file (install(PROGRAMS)), which is
# copied byte for byte: no RPATH edit and no strip, even under
# "cmake --install --strip", can drop the block.
function(mutar_install_help target textdir)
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

  # The installer finds the install record by its marker; the record lives
  # in the reader, which the linker would leave out of a program that does
  # not call it yet.
  target_link_options(${target} PRIVATE -Wl,--undefined=hxinstall)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${texts})
  add_dependencies(${target} helpinst)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:helpinst> $<TARGET_FILE:${target}> ${sections}
    COMMENT "Installing help into ${target}"
    VERBATIM)

  install(PROGRAMS $<TARGET_FILE:${target}> TYPE BIN)
endfunction()
