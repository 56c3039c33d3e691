# Sourced by the scripts: a test lab. A private Wine prefix, one Wine server
# for the whole run, an X server for windows, and virtual serial lines (pty
# pairs) mapped to COM ports of the prefix, some of them with a simulated ZOR
# unit on the far end. Wine is the project's Wine root (scripts/wine), which
# runs both Windows builds.
#
# Inputs: ZOR_ROOT (the checkout), ZOR_BUILD (build tree, default
# $ZOR_ROOT/build), ZOR_LAB_DIR (the lab's folder, default $ZOR_BUILD/lab).
# Each lab has its own folder and, inside it, its own Wine prefix, so that
# labs of the test run, the run command and the benchmarks can run at once
# without stopping each other's Wine server or remapping each other's ports.
# Call lab_begin before starting anything: everything started from then on
# is stopped by lab_stop, also when the script fails or is interrupted.

: "${ZOR_BUILD:=$ZOR_ROOT/build}"
export ZOR_ROOT ZOR_BUILD
LAB=${ZOR_LAB_DIR:-$ZOR_BUILD/lab}
ZORSIM=$ZOR_BUILD/host/zorsim/zorsim
ZORRELAY=$ZOR_BUILD/host/zorrelay/zorrelay
# Not exported: inside the root, scripts/wine sets Wine's own variables.
WINELOADER=$ZOR_ROOT/scripts/wine
WINESERVER=$ZOR_ROOT/scripts/wineserver
export WINEPREFIX=$LAB/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export ZOR_LAB=$LAB

lab_pids=()
lab_units_dir=
lab_xvfb_pid=
lab_port_regs=()
lab_server_started=

lab_log() { echo "lab: $*" >&2; }

# True as soon as COMMAND succeeds, tried every 50 ms; false after SECONDS.
lab_wait_until() { # SECONDS COMMAND...
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

lab_wait_for() { # PATH SECONDS
  lab_wait_until "$2" test -e "$1" && return 0
  lab_log "timed out waiting for $1"
  return 1
}

# The clean-up trap first, then the lab's folder: whatever a later step
# starts is stopped even if that step times out.
lab_begin() {
  trap lab_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$LAB"
  lab_units
}

# $LAB/units: the simulated units' control FIFOs, state files and traffic
# logs. A unit writes its state file (and a log line) after every frame and
# before it answers: on a disk busy writing back (just after the builds, or
# while a new Wine prefix is made) one such write was seen to stall for over
# 200 ms, and a request then went unanswered within the tool's time-out. So
# the folder is one in memory when the machine has one (a link to a folder
# of the lab's own under /dev/shm); lab_stop copies the logs to $LAB.
lab_units() {
  local memory=/dev/shm
  lab_units_remove
  lab_units_remove_orphans "$memory"
  # A link left by a lab that was killed goes (never what it points at); a
  # plain folder is the lab's own, made where /dev/shm was not usable.
  if [ -L "$LAB/units" ]; then
    rm -f "$LAB/units"
  else
    rm -rf --one-file-system "$LAB/units"
  fi
  if [ -d "$memory" ] && [ -w "$memory" ] && lab_units_dir=$(mktemp -d "$memory/zor-lab-units.XXXXXX"); then
    echo $$ >"$lab_units_dir/owner"
    ln -s "$lab_units_dir" "$LAB/units"
  else
    lab_units_dir=
    mkdir -p "$LAB/units"
  fi
}

# A lab killed outright (SIGKILL, a machine that stopped a job) leaves its
# folder in memory: each folder names the process of the lab that made it,
# and one whose process is gone is removed. Labs that run side by side keep
# theirs.
lab_units_remove_orphans() {
  local folder owner
  for folder in "$1"/zor-lab-units.*; do
    [ -f "$folder/owner" ] || continue
    owner=$(cat "$folder/owner")
    if [[ $owner =~ ^[0-9]+$ ]] && ! kill -0 "$owner" 2>/dev/null; then
      rm -rf --one-file-system "$folder"
    fi
  done
}

# Only the folder lab_units made, never what a link might have been
# changed to point at.
lab_units_remove() {
  [ -n "$lab_units_dir" ] || return 0
  cp "$lab_units_dir"/*.log "$LAB/" 2>/dev/null || true
  case $lab_units_dir in
    /dev/shm/zor-lab-units.*) rm -rf --one-file-system "$lab_units_dir" ;;
  esac
  rm -f "$LAB/units"
  lab_units_dir=
}

# True when this machine runs 32-bit x86 code at all (see ia32_probe.c); the
# 32-bit build can run under Wine's WoW64 mode only then.
lab_runs_32bit() {
  local probe=$ZOR_BUILD/ia32_probe
  if [ ! -x "$probe" ] || [ "$ZOR_ROOT/scripts/ia32_probe.c" -nt "$probe" ]; then
    mkdir -p "$ZOR_BUILD"
    cc -O2 -o "$probe" "$ZOR_ROOT/scripts/ia32_probe.c" || return 1
  fi
  # Run by a shell of its own, which reports the expected fault to /dev/null.
  sh -c '"$0" && exit 0; exit 1' "$probe" 2>/dev/null
}

# Made on the lab's own display: made on another lab's display (the run
# command inherits the test run's), the new prefix was seen left half made.
# A prefix is complete once its registry is on disk. One without it was left
# by an interrupted run, and Wine would take its update mark for a finished
# set-up: it is made again from nothing.
lab_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    lab_log "creating the Wine prefix $WINEPREFIX"
    rm -rf --one-file-system "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    lab_server_started=1
    "$WINELOADER" wineboot -i >/dev/null 2>&1 || true
    "$WINESERVER" -w
  fi
}

# An X server of the lab's own; it picks a free display number itself.
lab_display() {
  if [ -n "${ZOR_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
    return 0
  fi
  local fifo=$LAB/xvfb.display n=
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  lab_xvfb_pid=$!
  read -r -t 10 n <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$n" ]; then
    lab_log "the X server did not start"
    return 1
  fi
  export DISPLAY=":$n"
}

# lab_pair NAME: a pty pair; its ends are $LAB/NAME-a and $LAB/NAME-b.
lab_pair() {
  socat "pty,raw,echo=0,link=$LAB/$1-a" "pty,raw,echo=0,link=$LAB/$1-b" >/dev/null 2>&1 &
  lab_pids+=($!)
  lab_wait_for "$LAB/$1-a" 10
  lab_wait_for "$LAB/$1-b" 10
}

# lab_unit NAME [zorsim options]: a simulated unit on a pty of its own; the
# tool's end is $LAB/NAME.tty, commands go to $LAB/units/NAME.ctl, the unit's
# state is in $LAB/units/NAME.state and its traffic in $LAB/units/NAME.log
# (copied to $LAB/NAME.log when the lab stops).
lab_unit() {
  local name=$1 units=$LAB/units
  shift
  rm -f "$LAB/$name".{tty,log} "$units/$name".{ctl,state,log}
  "$ZORSIM" --link "$LAB/$name.tty" --control "$units/$name.ctl" --state "$units/$name.state" \
    --log "$units/$name.log" "$@" >"$LAB/$name.out" 2>&1 &
  lab_pids+=($!)
  lab_wait_for "$LAB/$name.tty" 10
  lab_wait_for "$units/$name.state" 10
}

# lab_adapter NAME UNIT [zorrelay options]: a simulated USB RS-485 adapter
# (zorrelay: --echo, --latency MS) in front of the unit UNIT's line; the
# program's end is $LAB/NAME.tty.
lab_adapter() {
  local name=$1 unit=$2
  shift 2
  rm -f "$LAB/$name.tty"
  "$ZORRELAY" --link "$LAB/$name.tty" --unit "$LAB/$unit.tty" "$@" >"$LAB/$name.out" 2>&1 &
  lab_pids+=($!)
  lab_wait_for "$LAB/$name.tty" 10
}

# lab_port COMn PATH: the prefix opens PATH for \\.\COMn.
lab_port() {
  lab_port_regs+=("\"$1\"=\"$2\"")
}

# Writes the port map into the prefix and (re)starts the lab's Wine server,
# which reads the map when it starts, for the whole run.
lab_apply_ports() {
  local reg=$LAB/ports.reg
  {
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n'
    printf '%s\n' "${lab_port_regs[@]}"
  } >"$reg"
  lab_server_started=1
  "$WINELOADER" regedit /S "$reg" >/dev/null 2>&1
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  # The server becomes the controlling process of the first pty it opens, so
  # a unit's line pulled out (zorsim's unplug) sends it SIGHUP, on which it
  # writes a dump of all its objects, megabytes of it, to its standard error.
  # Nobody reads it, and written to a file it only added to the disk's
  # backlog while the tests ran: it goes nowhere.
  rm -f "$LAB/wineserver.log"
  "$WINESERVER" -p 2>/dev/null
  # Start Wine's own services now, with their output going nowhere: started
  # by the first test they would inherit its output pipe and keep ctest
  # waiting for it to close.
  "$WINELOADER" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# The standard lab of the test run:
#   COM5 <-> COM6  a plain pty pair, both ends in Wine (serial port tests)
#   COM7           simulated unit "unit" (device tests)
#   COM8           simulated unit "console" (the program's end-to-end tests)
#   COM11          simulated unit "zorctl" (zorctl's end-to-end tests); it
#                  answers only while the line's rate and parity match its own
#   COM12          a listed port that never opens (its device is a folder)
#   COM24          a listed port that opens and takes no line settings (its
#                  device is /dev/null, no terminal)
#   COM13          simulated unit "zorscan" (zorctl's scan tests), as COM11
#                  but paced as a real line, half-duplex: a request sent
#                  while it answers garbles both
#   COM21..COM23   a paced unit as COM13 each ("echoed", "held", "echoheld")
#                  behind a simulated adapter: one that echoes every request
#                  before the reply, one whose 16 ms latency timer holds what
#                  it receives, and one that does both
lab_start() {
  lab_begin
  lab_display
  lab_prefix
  lab_pair loop
  lab_port COM5 "$LAB/loop-a"
  lab_port COM6 "$LAB/loop-b"
  if [ -x "$ZORSIM" ]; then
    lab_unit unit --still
    lab_port COM7 "$LAB/unit.tty"
    lab_unit console --still
    lab_port COM8 "$LAB/console.tty"
    lab_unit zorctl --still --strict-line
    lab_port COM11 "$LAB/zorctl.tty"
    lab_unit zorscan --still --strict-line --pace
    lab_port COM13 "$LAB/zorscan.tty"
    lab_adapters
  fi
  lab_port COM12 "$LAB"
  lab_port COM24 /dev/null
  lab_apply_ports
}

# The units behind simulated adapters (see lab_start).
lab_adapters() {
  lab_unit echoed --still --strict-line --pace
  lab_adapter echoing echoed --echo
  lab_port COM21 "$LAB/echoing.tty"
  lab_unit held --still --strict-line --pace
  lab_adapter holding held --latency 16
  lab_port COM22 "$LAB/holding.tty"
  lab_unit echoheld --still --strict-line --pace
  lab_adapter echoholding echoheld --echo --latency 16
  lab_port COM23 "$LAB/echoholding.tty"
}

lab_stop() {
  local pid
  [ -n "$lab_server_started" ] && "$WINESERVER" -k 2>/dev/null || true
  for pid in "${lab_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "$lab_xvfb_pid" ] && kill "$lab_xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  lab_units_remove
  lab_pids=()
  lab_xvfb_pid=
  lab_server_started=
}
