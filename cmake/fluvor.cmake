# One static library per subsystem folder; sources are picked up from the folder,
# so adding a file needs no edit here.
function(fluvor_subsystem_library name folder)
  file(GLOB _sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC OpenMP::OpenMP_CXX ${ARGN})
  else()
    # A folder whose subsystem has no code yet still takes its place in the chain.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE OpenMP::OpenMP_CXX ${ARGN})
  endif()
endfunction()

# A program or test picks the process layer with the target property
# FLUVOR_USE_MPI; every library that needs the layer links fluvor_parallel, whose
# link interface resolves to the chosen implementation on the final target.
function(fluvor_use_mpi target)
  set_target_properties(${target} PROPERTIES FLUVOR_USE_MPI ON)
endfunction()

# Unit tests of one folder: one executable per test file, discovered by CTest.
function(fluvor_unit_tests folder)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(_file ${_tests})
    get_filename_component(_stem ${_file} NAME_WE)
    string(REPLACE "/" "_" _tag ${folder})
    set(_target ${_tag}_${_stem})
    add_executable(${_target} ${_file})
    target_link_libraries(${_target} PRIVATE fluvor_testsupport fluvor_core GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${_target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS unit
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
