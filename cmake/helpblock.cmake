# mutar_install_help(TARGET TEXTDIR): appends the help block built from the
# section texts in TEXTDIR to TARGET as the last step of linking it.
function(mutar_install_help target textdir)
endfunction()
