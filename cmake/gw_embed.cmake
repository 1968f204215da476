# gw_embed(<target> NAMESPACE <ns> FILES <symbol> <file> [<symbol> <file> ...])
#
# Builds each file into <target> as `extern const std::string_view <ns>::<symbol>`,
# its bytes unchanged; the consumer declares the symbols in a header of its own.
# Files are relative to the calling folder. A change to a file rebuilds only its
# generated source, so pages, sheets and scripts stay ordinary files to edit and
# test while the program carries them as constants.
set(GW_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)
function(gw_embed target)
  cmake_parse_arguments(A "" "NAMESPACE" "FILES" ${ARGN})
  list(LENGTH A_FILES n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "gw_embed(${target}): FILES takes pairs of a symbol and a file")
  endif()
  string(REPLACE "::" "_" ns_part "${A_NAMESPACE}")
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET A_FILES ${i} symbol)
    list(GET A_FILES ${j} file)
    get_filename_component(input ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ns_part}_${symbol}.cc)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${A_NAMESPACE}
              -DSYMBOL=${symbol} -P ${GW_EMBED_SCRIPT}
      DEPENDS ${input} ${GW_EMBED_SCRIPT}
      COMMENT "Embedding ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
  endforeach()
endfunction()
