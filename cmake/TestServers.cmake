# Test fixtures that bring up the private Firebird server and the ODBC data
# source for the tests that need them.
#
# rep_fb_start / rep_fb_stop start and stop a private Firebird server under
# ${CMAKE_BINARY_DIR}/test-servers/firebird (it writes its port to ROOT/port);
# rep_odbc_setup defines the data source "QuorinNet" on an empty SQLite
# central directory under ${CMAKE_BINARY_DIR}/test-servers/odbc. CTest runs
# them before and after any test that requires them, so `ctest -j8` (or
# `ctest -R name`) alone brings up what it needs and stops it afterwards.
#
# Every test carries one of the labels "unit" (no server: `ctest -L unit`
# runs them in seconds), "db" (the private Firebird server and the ODBC
# source) or "demo" (a server of the demo's own).
#
# rep_add_unit_test(target [gtest_discover_tests options]) discovers the
# tests of a GoogleTest target that needs no server, labelled "unit".
#
# rep_add_db_test(target) discovers the tests of a GoogleTest target and has
# each of them require those fixtures, labelled "db", with these variables set:
#   REP_FB_ROOT    server root (the port is in REP_FB_ROOT/port)
#   REP_TEST_DATA  scratch folder for the tests' databases
#   ODBCSYSINI     folder with odbcinst.ini (SQLite driver) and
#   ODBCINI        file declaring the data source QuorinNet
include(GoogleTest)

set(REP_TEST_SERVERS ${CMAKE_BINARY_DIR}/test-servers)
set(REP_FB_ROOT ${REP_TEST_SERVERS}/firebird)
set(REP_ODBC_DIR ${REP_TEST_SERVERS}/odbc)
set(REP_TEST_DATA ${REP_TEST_SERVERS}/data)

add_test(NAME rep_fb_start
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/firebird-server.sh start ${REP_FB_ROOT})
set_tests_properties(rep_fb_start PROPERTIES FIXTURES_SETUP rep_fb LABELS db)
add_test(NAME rep_fb_stop
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/firebird-server.sh stop ${REP_FB_ROOT})
set_tests_properties(rep_fb_stop PROPERTIES FIXTURES_CLEANUP rep_fb LABELS db)
add_test(NAME rep_odbc_setup
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/odbc-source.sh ${REP_ODBC_DIR} QuorinNet)
set_tests_properties(rep_odbc_setup PROPERTIES FIXTURES_SETUP rep_odbc LABELS db)

# The environment of the database tests, as one list.
set(REP_DB_TEST_ENVIRONMENT
    REP_FB_ROOT=${REP_FB_ROOT}
    REP_TEST_DATA=${REP_TEST_DATA}
    ODBCSYSINI=${REP_ODBC_DIR}
    ODBCINI=${REP_ODBC_DIR}/odbc.ini)

function(rep_add_unit_test target)
  gtest_discover_tests(${target} ${ARGN} PROPERTIES LABELS unit)
endfunction()

function(rep_add_db_test target)
  # Discovery hands properties through a generated script that splits list
  # values, so the fixture and environment lists are set by a second ctest
  # include file that runs after the discovered tests are defined.
  gtest_discover_tests(${target} TEST_LIST ${target}_TESTS DISCOVERY_TIMEOUT 30)
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${target}_db_properties.cmake)
  file(WRITE ${props}
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
       "    FIXTURES_REQUIRED \"rep_fb;rep_odbc\"\n"
       "    ENVIRONMENT \"${REP_DB_TEST_ENVIRONMENT}\"\n"
       "    TIMEOUT 120\n"
       "    LABELS db)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()
