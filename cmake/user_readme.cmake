# README.txt for the packages: README.md's title, then from "## What it is" up to
# "## For developers", without the sample pictures, which the packages do not hold.
# Usage: cmake -DINPUT=README.md -DOUTPUT=README.txt -P user_readme.cmake
file(READ ${INPUT} readme)
string(REGEX MATCH "^# [^\n]*\n" title "${readme}")
string(FIND "${readme}" "\n## What it is" start)
string(FIND "${readme}" "\n## For developers" end)
if(start EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "${INPUT}: no \"## What it is\" or no \"## For developers\" heading")
endif()
math(EXPR length "${end} - ${start}")
string(SUBSTRING "${readme}" ${start} ${length} user)

# The sample pictures' section runs up to the next heading.
string(FIND "${user}" "\n### The sample picture" pictures)
if(NOT pictures EQUAL -1)
  string(SUBSTRING "${user}" 0 ${pictures} before)
  math(EXPR pictures "${pictures} + 1")
  string(SUBSTRING "${user}" ${pictures} -1 rest)
  string(REGEX MATCH "\n#.*" after "${rest}")
  set(user "${before}${after}")
endif()
string(REGEX REPLACE "\n!\\[[^\n]*\n" "" user "${user}")
file(WRITE ${OUTPUT} "${title}${user}")
