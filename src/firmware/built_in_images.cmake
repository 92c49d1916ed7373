# The built-in firmware images: exactly these files in images/, in this order (built-in sources
# 1 and 2), each beginning with exactly these eight header lines and followed by this many
# record lines. The build stops when images/ holds any other file or an image differs from its
# row, so that no stray, missing or renamed file can renumber the built-in sources unnoticed.
# A new firmware image is a new row here and a new file there (kBuiltInCount follows the rows).
set(VANTREL_BUILT_IN_IMAGES
  vantrel_v1_16_pf16_pr18_bl3_0.fw
  vantrel_v1_24_pf23_pr49_bl3_0.fw)

set(vantrel_v1_16_pf16_pr18_bl3_0.fw_HEADER
  "bootloader=3" "bootloader version=0" "class=26151" "versionH=1" "versionL=16"
  "platform=16" "print=18" "date=02.11.2021 08:32:16")
set(vantrel_v1_16_pf16_pr18_bl3_0.fw_RECORD_LINES 515)

set(vantrel_v1_24_pf23_pr49_bl3_0.fw_HEADER
  "bootloader=3" "bootloader version=0" "class=26151" "versionH=1" "versionL=24"
  "platform=23" "print=49" "date=17.08.2022 15:54:16")
set(vantrel_v1_24_pf23_pr49_bl3_0.fw_RECORD_LINES 502)
