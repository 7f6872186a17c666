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
