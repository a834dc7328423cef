# AuthModuleUpdater carries the authenticity module and its agreement text as
# resources of its own. The module is a stand-in made at build time by the
# same PE writer the version reader's tests use.

add_library(peimage STATIC ${CMAKE_SOURCE_DIR}/tools/peimage/PeImageBuilder.cpp)
target_include_directories(peimage PUBLIC ${CMAKE_SOURCE_DIR}/tools/peimage)
target_link_libraries(peimage PUBLIC Qt6::Core)
target_compile_options(peimage PRIVATE ${TARVISOL_WARNINGS})

set(TARVISOL_CARRIED_MODULE_VERSION "1.1.0.0" CACHE STRING
    "File version of the authenticity module that AuthModuleUpdater carries")

add_executable(make_jacic_module ${CMAKE_SOURCE_DIR}/tools/make_jacic_module/MakeJacicModule.cpp)
target_link_libraries(make_jacic_module PRIVATE peimage)
target_compile_options(make_jacic_module PRIVATE ${TARVISOL_WARNINGS})

set(carried_module ${CMAKE_BINARY_DIR}/generated/updater/JACIC_CheckHash.dll)
set(carried_license ${CMAKE_SOURCE_DIR}/resources/updater/License.txt)
add_custom_command(OUTPUT ${carried_module}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/updater
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:make_jacic_module> ${carried_module} ${TARVISOL_CARRIED_MODULE_VERSION}
    DEPENDS make_jacic_module
    COMMENT "Making the carried authenticity module ${TARVISOL_CARRIED_MODULE_VERSION}"
    VERBATIM)
set_source_files_properties(${carried_module} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS JacicDLL)
set_source_files_properties(${carried_license} PROPERTIES QT_RESOURCE_ALIAS LicenseTXT)
qt_add_resources(updater updater_carried PREFIX /updater FILES ${carried_module} ${carried_license})
