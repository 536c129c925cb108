# The peer network on loopback under Wine: a Python driver starts the peer double
# (tests/doubles/peer_double.py), then runs this Windows executable, which steers
# the double through its control port.
if(PINDO_WINDOWS)
  file(GLOB loopback_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_wintest.cpp)
  add_executable(peer_loopback_wintests ${loopback_sources} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_main.cpp)
  pindo_target(peer_loopback_wintests)
  target_include_directories(peer_loopback_wintests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  pindo_link(peer_loopback_wintests pindo_client pindo_portable pindo_test_support pindo_platform pindo_platform_portable)
  target_link_libraries(peer_loopback_wintests PRIVATE gmock gtest)
  add_test(NAME peer_loopback_wintests
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/run_loopback.py
            ${PINDO_SOURCE}/script/wine-run $<TARGET_FILE:peer_loopback_wintests>)
  set_tests_properties(peer_loopback_wintests PROPERTIES TIMEOUT 600)
  set_property(TEST peer_loopback_wintests APPEND PROPERTY ENVIRONMENT
    "PINDO_TEST_PREFIX=${PINDO_TEST_PREFIX}" "PINDO_SOURCE=${PINDO_SOURCE}" "PINDO_BUILD=${CMAKE_BINARY_DIR}")
endif()
