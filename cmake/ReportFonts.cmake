# The report fonts travel with the service in data/fonts, so a PDF looks the same on every
# machine: Liberation Sans and Mono (metric-compatible with Helvetica and Courier) with DejaVu
# Sans for the symbols and scripts Liberation lacks. They come from Debian's font packages.
set(KESTROVA_FONT_FILES)
foreach(font
    LiberationSans-Regular LiberationSans-Bold LiberationSans-Italic LiberationSans-BoldItalic
    LiberationMono-Regular LiberationMono-Bold)
  find_file(KESTROVA_FONT_${font} ${font}.ttf
    PATHS /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/liberation
    NO_DEFAULT_PATH REQUIRED)
  list(APPEND KESTROVA_FONT_FILES ${KESTROVA_FONT_${font}})
endforeach()
foreach(font DejaVuSans DejaVuSans-Bold DejaVuSans-Oblique DejaVuSans-BoldOblique)
  find_file(KESTROVA_FONT_${font} ${font}.ttf PATHS /usr/share/fonts/truetype/dejavu
    NO_DEFAULT_PATH REQUIRED)
  list(APPEND KESTROVA_FONT_FILES ${KESTROVA_FONT_${font}})
endforeach()

add_custom_target(kestrova_fonts ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTROVA_BIN_DIR}/data/fonts
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTROVA_FONT_FILES} ${KESTROVA_BIN_DIR}/data/fonts
  COMMENT "Copying report fonts beside the binaries")
add_dependencies(kestrova_fonts kestrova_data)
add_dependencies(kestrova-sidecar kestrova_fonts)
