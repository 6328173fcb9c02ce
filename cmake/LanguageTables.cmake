# The five language tables are UTF-8 text files in resources/lang; the build turns each into a
# generated source with its bytes, so the program carries its texts without reading files at run
# time. Only CMake itself is needed.
function(merovane_embed_language_tables target)
  set(generated)
  foreach(lang IN ITEMS en zh-Hans zh-Hant de ja)
    string(REPLACE "-" "_" symbol "kLanguageTable_${lang}")
    set(input ${PROJECT_SOURCE_DIR}/resources/lang/${lang}.txt)
    set(output ${PROJECT_BINARY_DIR}/generated/lang_${lang}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
              -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
      DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
      COMMENT "Embedding language table ${lang}"
      VERBATIM)
    list(APPEND generated ${output})
  endforeach()
  target_sources(${target} PRIVATE ${generated})
endfunction()
