# cmake -DIN=file -DOUT=file.inc -DNAME=delimiter -P embed_text.cmake
# Writes the text of IN as one C++ raw string literal.
file(READ ${IN} text)
string(FIND "${text}" ")${NAME}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's end marker")
endif()
file(WRITE ${OUT} "R\"${NAME}(${text})${NAME}\"\n")
