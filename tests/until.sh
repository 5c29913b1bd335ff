# Sourced by the tests that start the real program: waits without fixed sleeps.

# until_true SECONDS COMMAND...: polls COMMAND until it succeeds or SECONDS pass.
until_true() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# visible TITLE: a window of that exact title is shown.
visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
