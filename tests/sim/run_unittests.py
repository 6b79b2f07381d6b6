#!/usr/bin/python3
"""Runs a unittest module for ctest and says what it did not run: a skipped
test is printed as "SKIPPED: <test>: <reason>", and a run where nothing failed
but something was skipped ends with status 77 (ctest's skip), not 0.

Usage: run_unittests.py MODULE (from the module's folder)
"""
import sys
import unittest


def main():
    program = unittest.main(module=sys.argv[1], argv=[sys.argv[0], "-v"], exit=False)
    result = program.result
    if not result.wasSuccessful():
        return 1
    for test, reason in result.skipped:
        print("SKIPPED: %s: %s" % (test.id(), reason))
    return 77 if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
