# llama.cpp from the source that scripts/setup unpacks: static libraries only, no
# programs, no network code, portable CPU code (the machine that builds is not
# necessarily the one that runs).
set(KESTROVA_LLAMA_DIR ${CMAKE_SOURCE_DIR}/third_party/llama.cpp)
if(NOT EXISTS ${KESTROVA_LLAMA_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "llama.cpp source missing in ${KESTROVA_LLAMA_DIR}: run scripts/setup")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
# ggml's own thread pool, told not to poll between decode steps; OpenMP's workers spin after
# every step, and its wait policy can only be set in the environment before the process starts.
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_APP OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_COMMON OFF CACHE BOOL "" FORCE)
set(LLAMA_OPENSSL OFF CACHE BOOL "" FORCE)
# Its own warning flags are its business; keep its build output quiet.
set(LLAMA_ALL_WARNINGS OFF CACHE BOOL "" FORCE)

# A function gives the subtree its own variable scope: optimised without debug information
# (a debug-info libllama is ~300 MB and slows every link), without touching our own flags.
function(kestrova_add_llama)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O3 -DNDEBUG")
    set(CMAKE_${lang}_FLAGS_RELEASE "-O3 -DNDEBUG")
  endforeach()
  # SYSTEM: its headers raise no warnings in our code. EXCLUDE_FROM_ALL: only what we link is built.
  add_subdirectory(${KESTROVA_LLAMA_DIR} ${CMAKE_BINARY_DIR}/third_party/llama.cpp
    EXCLUDE_FROM_ALL SYSTEM)
endfunction()
kestrova_add_llama()
