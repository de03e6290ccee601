'use strict';
// Files of tests, examples and benchmarks, by the names the common layouts give them: Go's
// _test.go, Python's test_*.py and *_test.py, JavaScript's .test. and .spec., and directories
// named test, tests, testdata, selftests, __tests__, example(s). They rank below the code they
// exercise, which a search for what the code does is after.
const TEST_FILE = /(?:^|\/)(?:tests?|testdata|selftests|__tests__|examples?|idle_test)\/|_test\.[a-z]+$|(?:^|\/)test_[^/]*\.py$|\.(?:test|spec)\.[a-z]+$/i;

/** Whether `path` (relative to the project's root) is a test, an example or a benchmark. */
const isTestPath = (path) => TEST_FILE.test(path);

module.exports = { isTestPath };
