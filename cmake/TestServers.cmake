# Test fixtures that bring up the private Firebird server and the ODBC data
# source for the tests that need them (filled in by the database layer).
function(rep_add_db_test target)
endfunction()
