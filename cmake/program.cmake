# A shipped program from <name>.cpp in the calling folder, over its engine
# library: written to build/<name>, where users and scripts find it,
# linked with the programs' link options, and carrying the help block of
# help/text/<name>.
function(mutar_program name enginelib)
  add_executable(${name} ${name}.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_options(${name} PRIVATE ${MUTAR_PROGRAM_LINK_OPTIONS})
  target_link_libraries(${name} PRIVATE ${enginelib} runshell helpstore common platform)
  mutar_install_help(${name} ${CMAKE_SOURCE_DIR}/help/text/${name})
endfunction()
