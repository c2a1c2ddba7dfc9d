# Writes the page for browsers as a C++ header: the page's HTML with its style sheet and script put
# inline, and the SHA-256 hashes of both, which the page's Content-Security-Policy names as the only
# style and script it may run.
#   cmake -DPAGE=page.html -DSTYLE=page.css -DSCRIPT=page.js -DOUTPUT=BrowserPageDocument.h -P this file

cmake_minimum_required(VERSION 3.25)

# Base64 of the bytes that `hex` spells in hexadecimal digits.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(i 0)
  while(i LESS length)
    math(EXPR left "${length} - ${i}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${i} ${left} group)
    math(EXPR bytes "${left} / 2")
    if(bytes EQUAL 1)
      string(APPEND group "0000")
    elseif(bytes EQUAL 2)
      string(APPEND group "00")
    endif()
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 letter)
      string(APPEND result "${letter}")
    endforeach()
    if(bytes EQUAL 1)
      string(REGEX REPLACE "..$" "==" result "${result}")
    elseif(bytes EQUAL 2)
      string(REGEX REPLACE ".$" "=" result "${result}")
    endif()
    math(EXPR i "${i} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(csp_hash text out)
  string(SHA256 hex "${text}")
  hex_to_base64("${hex}" base64)
  set(${out} "sha256-${base64}" PARENT_SCOPE)
endfunction()

file(READ "${PAGE}" page)
file(READ "${STYLE}" style)
file(READ "${SCRIPT}" script)
# The inline text ends at the first closing tag of its element.
string(TOLOWER "${style}" lower_style)
string(TOLOWER "${script}" lower_script)
if(lower_style MATCHES "</style" OR lower_script MATCHES "</script")
  message(FATAL_ERROR "the page's style or script holds its own closing tag")
endif()
csp_hash("${style}" style_hash)
csp_hash("${script}" script_hash)

string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
file(WRITE "${OUTPUT}.html" "${page}")
file(READ "${OUTPUT}.html" hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")

file(WRITE "${OUTPUT}.new" "// Made by cmake/EmbedBrowserPage.cmake from resources/web/: do not edit.
#pragma once

inline constexpr unsigned char kBrowserPageDocument[] = {
${bytes}};
inline constexpr char kBrowserPageStyleHash[] = \"${style_hash}\";
inline constexpr char kBrowserPageScriptHash[] = \"${script_hash}\";
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new" "${OUTPUT}.html")
