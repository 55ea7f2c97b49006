# Dotfold's version resource and icon in both executables. The script is
# res/dotfold.rc.in with the project's version written in (configure_file), as
# <build>/res/dotfold.rc.
#
# Windows: the script is a source of Dotfold.exe in CMake's RC language, which
# the toolchain's windres compiles to a COFF object; the linker builds .rsrc.
#
# Native: windres compiles the same script to a .res file (the format of
# Microsoft's resource compiler: a run of resource headers, each followed by its
# data). After linking, objcopy adds that file unchanged to the executable as
# the ELF section ".dotfold.res", without the "alloc" flag: it is never mapped
# into memory and costs nothing at start-up. The POSIX layer's version calls
# open the executable, find the section through the section header table, and
# read the version block from the .res data (src/platform/posix/resource_reader.h
# names the section too).
#
# Functions:
#   dotfold_add_windows_resource(target)  the script into a Windows executable
#   dotfold_compile_res(output rc_file)   rule: rc_file -> output (.res); rc_file
#                                         "DOTFOLD" stands for <build>/res/dotfold.rc
#   dotfold_embed_res(target res_file)    res_file into target's ELF file
#   dotfold_embed_resource(target)        the script into a native executable

# The files and names below, for the functions; they set them in their own scope,
# so that the functions work from any directory.
macro(dotfold_resource_names)
  get_filename_component(DOTFOLD_RESOURCE_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../res ABSOLUTE)
  set(DOTFOLD_RESOURCE_SCRIPT ${CMAKE_BINARY_DIR}/res/dotfold.rc)
  set(DOTFOLD_RESOURCE_ICON ${DOTFOLD_RESOURCE_DIR}/dotfold.ico)
  set(DOTFOLD_EMBEDDED_SECTION .dotfold.res)
endmacro()

# The script names its icon by its full path, so that windres finds it from the
# build tree.
set(DOTFOLD_RESOURCE_ICON ${CMAKE_CURRENT_LIST_DIR}/../res/dotfold.ico)
cmake_path(NORMAL_PATH DOTFOLD_RESOURCE_ICON)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../res/dotfold.rc.in ${CMAKE_BINARY_DIR}/res/dotfold.rc @ONLY)

if(WIN32)
  # Languages can only be enabled at file scope.
  enable_language(RC)
endif()

function(dotfold_add_windows_resource target)
  dotfold_resource_names()
  target_sources(${target} PRIVATE ${DOTFOLD_RESOURCE_SCRIPT})
  set_property(SOURCE ${DOTFOLD_RESOURCE_SCRIPT} APPEND PROPERTY INCLUDE_DIRECTORIES ${DOTFOLD_RESOURCE_DIR})
  set_property(SOURCE ${DOTFOLD_RESOURCE_SCRIPT} APPEND PROPERTY OBJECT_DEPENDS ${DOTFOLD_RESOURCE_ICON})
endfunction()

function(dotfold_find_windres)
  if(DOTFOLD_WINDRES)
    return()
  endif()
  find_program(DOTFOLD_WINDRES NAMES x86_64-w64-mingw32-windres windres)
  if(NOT DOTFOLD_WINDRES)
    message(FATAL_ERROR
      "windres was not found: the native dotfold carries the same compiled version "
      "resource as Dotfold.exe, and windres compiles it. Install the Debian package "
      "binutils-mingw-w64-x86-64 (apt-get install binutils-mingw-w64-x86-64), or "
      "set DOTFOLD_WINDRES to a windres program.")
  endif()
endfunction()

# A rule that compiles the resource script `rc_file` into the .res file `output`.
# Files the script names are looked up beside it.
function(dotfold_compile_res output rc_file)
  dotfold_resource_names()
  dotfold_find_windres()
  if(rc_file STREQUAL "DOTFOLD")
    set(rc_file ${DOTFOLD_RESOURCE_SCRIPT})
  endif()
  get_filename_component(rc_dir ${rc_file} DIRECTORY)
  get_filename_component(out_dir ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${out_dir})
  set(depends ${rc_file})
  if(rc_file STREQUAL DOTFOLD_RESOURCE_SCRIPT)
    list(APPEND depends ${DOTFOLD_RESOURCE_ICON})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${DOTFOLD_WINDRES} -O res -I ${rc_dir} -i ${rc_file} -o ${output}
    DEPENDS ${depends}
    COMMENT "Compiling resources ${rc_file}"
    VERBATIM)
endfunction()

# Adds the .res file `res_file` (the output of a dotfold_compile_res rule in the
# same directory) to `target`'s ELF file as section .dotfold.res, after each link.
function(dotfold_embed_res target res_file)
  dotfold_resource_names()
  # GNU objcopy first: llvm-objcopy 14, which a clang build names, rejects the
  # relocation sections of a static executable.
  find_program(DOTFOLD_OBJCOPY NAMES objcopy)
  if(NOT DOTFOLD_OBJCOPY)
    set(DOTFOLD_OBJCOPY ${CMAKE_OBJCOPY})
  endif()
  if(NOT DOTFOLD_OBJCOPY)
    message(FATAL_ERROR "objcopy was not found: it puts the compiled resources into ${target}.")
  endif()
  string(MAKE_C_IDENTIFIER "${target}_res" res_target)
  add_custom_target(${res_target} DEPENDS ${res_file})
  add_dependencies(${target} ${res_target})
  # A changed .res file relinks the target, which re-runs the step below.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${res_file})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${DOTFOLD_OBJCOPY} --add-section ${DOTFOLD_EMBEDDED_SECTION}=${res_file}
            --set-section-flags ${DOTFOLD_EMBEDDED_SECTION}=contents,readonly
            $<TARGET_FILE:${target}>
    COMMENT "Embedding ${res_file} in ${target}"
    VERBATIM)
endfunction()

function(dotfold_embed_resource target)
  dotfold_resource_names()
  set(res_file ${CMAKE_BINARY_DIR}/res/dotfold.res)
  dotfold_compile_res(${res_file} ${DOTFOLD_RESOURCE_SCRIPT})
  dotfold_embed_res(${target} ${res_file})
endfunction()
