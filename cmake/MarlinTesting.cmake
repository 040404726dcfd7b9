# marlin_add_test(NAME
#                 SOURCES file...
#                 [LIBS target...]
#                 [DBUS]                 run on a private session bus
#                 [NO_BUILD_SERVICES]    without the build tree's services on it
#                 [SERVICEDIRS dir...]   extra activation folders for that bus
#                 [SYSTEM_BUS]           run with a private system bus
#                 [SYSTEM_POLICIES file...] the test's own policy for that bus
#                 [MOUNT_NS]             run in a private mount namespace
#                 [NET_NS]               and a private network namespace
#                 [X11]                  run on scripts/test's Xvfb display with
#                                        the xcb platform; skipped without one
#                 [KERNEL_CACHES]        it drops the kernel's caches, or needs
#                                        them kept while it runs: never beside
#                                        another such test
#                 [ENVIRONMENT VAR=value...])
#
# Every test runs through tests/isolate, which gives it a temporary HOME and
# XDG folders; with DBUS the build tree's services can be activated. The
# private system bus applies the policy files that the project installs (the
# build tree holds copies in MARLIN_BUILD_SYSTEM_BUS_POLICY_DIR) and the
# test's own.
find_package(Qt5 REQUIRED COMPONENTS Test)

set(MARLIN_TEST_RUNNER "${CMAKE_SOURCE_DIR}/tests/isolate")

function(marlin_add_test name)
    cmake_parse_arguments(T "DBUS;NO_BUILD_SERVICES;SYSTEM_BUS;MOUNT_NS;NET_NS;X11;KERNEL_CACHES" ""
                          "SOURCES;LIBS;SERVICEDIRS;SYSTEM_POLICIES;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    target_compile_definitions(${name} PRIVATE
        MARLIN_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
        MARLIN_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set(args)
    if(T_DBUS)
        list(APPEND args --bus)
        if(NOT T_NO_BUILD_SERVICES)
            list(APPEND args --servicedir ${MARLIN_BUILD_DBUS_SERVICES_DIR})
        endif()
        foreach(d IN LISTS T_SERVICEDIRS)
            list(APPEND args --servicedir ${d})
        endforeach()
    endif()
    if(T_SYSTEM_BUS)
        list(APPEND args --system-bus --system-policy ${MARLIN_BUILD_SYSTEM_BUS_POLICY_DIR})
        foreach(p IN LISTS T_SYSTEM_POLICIES)
            get_filename_component(p "${p}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            list(APPEND args --system-policy ${p})
        endforeach()
    endif()
    if(T_MOUNT_NS)
        list(APPEND args --mount-ns)
    endif()
    if(T_NET_NS)
        list(APPEND args --net-ns)
    endif()
    if(T_X11)
        list(APPEND args --x11)
    endif()
    add_test(NAME ${name} COMMAND ${MARLIN_TEST_RUNNER} ${args} -- $<TARGET_FILE:${name}>)
    if(T_X11)
        # One display for all: windows of two tests at once would cover each
        # other in screenshots and take each other's synthetic input.
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK x11display)
    endif()
    if(T_KERNEL_CACHES)
        # A drop of the caches is machine-wide: FAT and exFAT number their
        # items anew, and a FUSE mount's folders that no job holds read as
        # changed, in every test that runs meanwhile.
        set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK kernelcaches)
    endif()
    if(T_ENVIRONMENT)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
endfunction()
