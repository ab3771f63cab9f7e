# Writes a C++ source that holds the text of file IN as the char array NAME (in namespace NS).
#   cmake -DIN=page.html -DOUT=page.cpp -DNAME=kPage -DNS=citywide::app -P embed_text.cmake
file(READ "${IN}" content)
set(delimiter "citywide_text")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN}: the text holds the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUT}"
  "// Generated from ${IN} by cmake/embed_text.cmake; edit that file instead.\n"
  "namespace ${NS} {\n"
  "extern const char ${NAME}[];\n"
  "const char ${NAME}[] = R\"${delimiter}(${content})${delimiter}\";\n"
  "}\n")
