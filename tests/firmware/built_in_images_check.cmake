# Run with cmake -P as a test: the build's check of the built-in images (embed_images.cmake)
# on a copy of images/ changed in one way per case. Each case must stop with its message;
# the images as they are must pass.
#   cmake -DFIRMWARE_SOURCE_DIR=<src/firmware> -DWORK=<scratch dir> -P built_in_images_check.cmake
cmake_minimum_required(VERSION 3.25)
set(image1 vantrel_v1_16_pf16_pr18_bl3_0.fw)
set(image2 vantrel_v1_24_pf23_pr49_bl3_0.fw)

# case | what the check must say (empty: it must pass)
set(cases
  "as shipped|"
  "stray file|not expected: vantrel_v1_30_pf23_pr49_bl3_0.fw"
  "image missing|missing: ${image2}"
  "image renamed|not expected: vantrel_v1_16_pf16_pr18_bl3_1.fw"
  "header value changed|${image1}: the header is not the expected one"
  "header line case|${image2}: the header is not the expected one"
  "record line lost|${image2}: 501 record lines, expected 502")

set(failures 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 case)
  list(GET row 1 expected)
  set(dir ${WORK}/${case})
  file(REMOVE_RECURSE ${dir})
  file(COPY ${FIRMWARE_SOURCE_DIR}/images/ DESTINATION ${dir})
  if(case STREQUAL "stray file")
    file(COPY_FILE ${dir}/${image2} ${dir}/vantrel_v1_30_pf23_pr49_bl3_0.fw)
  elseif(case STREQUAL "image missing")
    file(REMOVE ${dir}/${image2})
  elseif(case STREQUAL "image renamed")
    file(RENAME ${dir}/${image1} ${dir}/vantrel_v1_16_pf16_pr18_bl3_1.fw)
  elseif(case STREQUAL "header value changed")
    file(READ ${dir}/${image1} text)
    string(REPLACE "versionL=16" "versionL=17" text "${text}")
    file(WRITE ${dir}/${image1} "${text}")
  elseif(case STREQUAL "header line case")
    file(READ ${dir}/${image2} text)
    string(REPLACE "platform=23" "Platform=23" text "${text}")
    file(WRITE ${dir}/${image2} "${text}")
  elseif(case STREQUAL "record line lost")
    file(READ ${dir}/${image2} text)
    string(FIND "${text}" ":40025E00" at)
    math(EXPR after "${at} + 141")  # 139 characters and CR LF
    string(SUBSTRING "${text}" 0 ${at} before)
    string(SUBSTRING "${text}" ${after} -1 rest)
    file(WRITE ${dir}/${image2} "${before}${rest}")
  endif()

  file(GLOB images ${dir}/*)
  string(REPLACE ";" "|" images "${images}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DIMAGES=${images}" "-DOUTPUT=${dir}.cpp"
            -P ${FIRMWARE_SOURCE_DIR}/embed_images.cmake
    RESULT_VARIABLE result ERROR_VARIABLE error)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${case}: the check failed: ${error}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(result EQUAL 0 OR NOT error MATCHES "${expected}")
    message(SEND_ERROR "${case}: expected the check to stop with \"${expected}\", got: ${error}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
