# wavelume_embed(<symbol> <file>): turns a file into a C++ byte array that the program
# carries, declared as `extern const unsigned char <symbol>[]; extern const size_t <symbol>_size;`
# The generated sources are collected in wavelume_resource_sources (PARENT_SCOPE of the caller).
function(wavelume_embed symbol file)
  set(out "${CMAKE_BINARY_DIR}/generated/resources/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${symbol} -DINPUT=${file} -DOUTPUT=${out}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake"
    VERBATIM)
  set(wavelume_resource_sources ${wavelume_resource_sources} "${out}" PARENT_SCOPE)
endfunction()
