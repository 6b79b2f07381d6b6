# Shared by the script tests (sourced): expect_eq compares a result with
# what was expected, prints both when they differ and counts the problem.
problems=0
expect_eq() {  # WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf '%s:\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    problems=$((problems + 1))
  fi
}
