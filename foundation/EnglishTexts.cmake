# The English in-code texts of the localiser, gathered from the sources at build time
# (every literal passed to TranslateText, TranslateViaHook, FormatTranslated, TT or the
# windows' wrappers T, Tr and Translated),
# so the table never drifts from the code.
add_executable(tw_english_text_scan ${CMAKE_CURRENT_LIST_DIR}/tools/EnglishTextScan.cpp)
target_compile_options(tw_english_text_scan PRIVATE ${TW_WARNINGS})

set(tw_text_globs)
foreach(dir IN LISTS TW_SUBSYSTEMS)
  list(APPEND tw_text_globs ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB_RECURSE tw_text_sources CONFIGURE_DEPENDS ${tw_text_globs})
list(SORT tw_text_sources)

set(tw_english_texts ${CMAKE_CURRENT_BINARY_DIR}/generated/foundation/EnglishTexts.inc)
add_custom_command(
  OUTPUT ${tw_english_texts}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/foundation
  COMMAND tw_english_text_scan ${tw_english_texts} ${tw_text_sources}
  DEPENDS tw_english_text_scan ${tw_text_sources}
  COMMENT "Gathering the English texts of the program"
  VERBATIM)
target_sources(tw_foundation PRIVATE ${tw_english_texts})
target_include_directories(tw_foundation PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
