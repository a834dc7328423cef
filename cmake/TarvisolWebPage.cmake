# The embedded web page of the app-update dialog runs the browser engine (Qt
# WebEngine, Chromium), which aborts under AddressSanitizer. Its page view
# (ui/web) is therefore built only without sanitizers, and linked into the
# program when the engine is installed; the sanitizer build's program shows
# the plain page view instead. TARVISOL_WEB_PAGE_ONLY makes a small plain build
# of just the page view and its test (tests/web), which scripts/test runs
# beside the sanitizer build.

option(TARVISOL_WEB_PAGE_ONLY "Build only the embedded web page view and its test" OFF)

if(NOT TARVISOL_SANITIZE AND NOT TARVISOL_FUZZ)
    find_package(Qt6 QUIET COMPONENTS WebEngineWidgets)
endif()

if(TARGET Qt6::WebEngineWidgets)
    add_library(ui_web OBJECT ${CMAKE_SOURCE_DIR}/ui/web/UnitWebEnginePageView.cpp
        ${CMAKE_SOURCE_DIR}/ui/web/UnitWebEnginePageView.h)
    target_include_directories(ui_web PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(ui_web PUBLIC Qt6::Widgets Qt6::WebEngineWidgets)
    target_compile_options(ui_web PRIVATE ${TARVISOL_WARNINGS})
elseif(TARVISOL_WEB_PAGE_ONLY)
    message(FATAL_ERROR "TARVISOL_WEB_PAGE_ONLY needs Qt WebEngine (qt6-webengine-dev) and no sanitizers")
endif()

if(TARVISOL_WEB_PAGE_ONLY)
    enable_testing()
    add_subdirectory(tests/web)
endif()
