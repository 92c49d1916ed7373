# The built-in firmware images as make_firmware_image writes them: for each, the file name in
# src/firmware/images/ followed by the tool's arguments. Used to rewrite the images
# (tools/CMakeLists.txt) and to test that the tool still makes them byte for byte.
set(VANTREL_BUILTIN_IMAGES
  "vantrel_v1_16_pf16_pr18_bl3_0.fw|--class|26151|--version|1.16|--platform|16|--print|18|--date|02.11.2021 08:32:16|--bootloader|3|--bootloader-version|0|--blocks|0148-0166,03D8,03DF,0400-05E0|--seed|116"
  "vantrel_v1_24_pf23_pr49_bl3_0.fw|--class|26151|--version|1.24|--platform|23|--print|49|--date|17.08.2022 15:54:16|--bootloader|3|--bootloader-version|0|--blocks|0240-025E,03D8,03DF,0400-05D3|--seed|124"
)
set(VANTREL_IMAGES_DIR ${PROJECT_SOURCE_DIR}/src/firmware/images)
