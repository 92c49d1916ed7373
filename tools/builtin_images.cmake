# The built-in firmware images as make_firmware_image writes them: their headers come from the
# firmware library's table of built-in images; this file adds what only the generator needs,
# the blocks each image fills and the seed of its random bytes. Used to rewrite the images
# (tools/CMakeLists.txt) and to test that the tool still makes them byte for byte.
include(${PROJECT_SOURCE_DIR}/src/firmware/built_in_images.cmake)

set(vantrel_v1_16_pf16_pr18_bl3_0.fw_GENERATOR --blocks 0148-0166,03D8,03DF,0400-05E0 --seed 116)
set(vantrel_v1_24_pf23_pr49_bl3_0.fw_GENERATOR --blocks 0240-025E,03D8,03DF,0400-05D3 --seed 124)

# The make_firmware_image option for each header key.
set(header_option_bootloader --bootloader)
set("header_option_bootloader version" --bootloader-version)
set(header_option_class --class)
set(header_option_platform --platform)
set(header_option_print --print)
set(header_option_date --date)

# VANTREL_BUILTIN_IMAGES: one entry per image, "file|argument|argument|...".
set(VANTREL_BUILTIN_IMAGES)
foreach(file IN LISTS VANTREL_BUILT_IN_IMAGES)
  set(arguments)
  foreach(line IN LISTS ${file}_HEADER)
    string(FIND "${line}" "=" equals)
    string(SUBSTRING "${line}" 0 ${equals} key)
    math(EXPR value_start "${equals} + 1")
    string(SUBSTRING "${line}" ${value_start} -1 value)
    if(key STREQUAL "versionH")
      set(major ${value})
    elseif(key STREQUAL "versionL")
      list(APPEND arguments --version ${major}.${value})
    else()
      list(APPEND arguments ${header_option_${key}} "${value}")
    endif()
  endforeach()
  list(APPEND arguments ${${file}_GENERATOR})
  list(JOIN arguments "|" joined)
  list(APPEND VANTREL_BUILTIN_IMAGES "${file}|${joined}")
endforeach()
set(VANTREL_IMAGES_DIR ${PROJECT_SOURCE_DIR}/src/firmware/images)
