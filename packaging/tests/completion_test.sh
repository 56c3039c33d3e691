#!/usr/bin/env bash
# zorctl's bash completion run as bash runs it on Tab, against the real
# program: what it offers for each kind of word, and that every value it
# offers is one zorctl takes.
#
#   completion_test.sh ZORCTL COMPLETION_FILE
set -uo pipefail
zorctl=$1
source /usr/share/bash-completion/bash_completion
source "$2"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/night.csv" "$scratch/notes.txt"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What Tab offers at the end of LINE, sorted, on one line.
offered() { # LINE, starting with "zorctl "
    COMP_LINE=$zorctl${1#zorctl}
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zorctl 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

ports=$("$zorctl" ports | awk '{print $1}' | sort | tr '\n' ' ' | sed 's/ $//')
rates="115200 1200 19200 2400 38400 4800 57600 9600"
parities="even mark none odd"
# LINE | what Tab must offer there
cases=(
    "zorctl |audit bus commission correct info ports report scan serve watch"
    "zorctl in|info"
    "zorctl --v|--version"
    "zorctl info --|--address --baud --dtr --help --json --parity --rts --trace"
    "zorctl watch --c|--count --csv"
    "zorctl bus --ve|--verify"
    "zorctl info --baud |$rates"
    "zorctl info --baud 1|115200 1200 19200"
    "zorctl bus --set-baud |$rates"
    "zorctl scan --baud |$rates all"
    "zorctl info --parity |$parities"
    "zorctl bus --set-parity o|odd"
    "zorctl scan --parity |all $parities"
    "zorctl watch --interval |"
    "zorctl info /dev/ttyS0 |"
    "zorctl watch --csv $scratch/n|$scratch/night.csv $scratch/notes.txt"
    "zorctl info $scratch/ni|$scratch/night.csv"
    "zorctl commission --o|--once --operator"
    "zorctl commission /dev/ttyS0 $scratch/n|$scratch/night.csv $scratch/notes.txt"
    "zorctl commission --results $scratch/ni|$scratch/night.csv"
    "zorctl ports |"
    "zorctl report --|--csv --help --html"
    "zorctl report $scratch/n|$scratch/night.csv $scratch/notes.txt"
    "zorctl report r.jsonl --html $scratch/ni|$scratch/night.csv"
)
for case in "${cases[@]}"; do
    line=${case%%|*}
    want=${case#*|}
    got=$(offered "$line")
    [ "$got" = "$want" ] || fail "'$line': offered '$got', expected '$want'"
done

# The port: the ports zorctl lists, also after options and their values.
if [ -n "$ports" ]; then
    for line in "zorctl info " "zorctl watch --baud 9600 --trace "; do
        got=$(offered "$line")
        [ "$got" = "$ports" ] || fail "'$line': offered '$got', expected the ports '$ports'"
    done
fi

# Every value offered is taken by zorctl: with a device that is no serial
# port it gets as far as opening it (exit code 3); a value it refuses is a
# usage error (2), nothing opened.
check_values() { # OPTION COMMAND VALUES...
    local option=$1 command=$2 value status
    shift 2
    for value in "$@"; do
        "$zorctl" "$command" /dev/null "$option" "$value" >/dev/null 2>&1
        status=$?
        [ $status = 3 ] || fail "zorctl $command $option $value: exit $status, expected 3"
    done
}
check_values --baud info $(offered "zorctl info --baud ")
check_values --set-baud bus $(offered "zorctl bus --set-baud ")
check_values --parity info $(offered "zorctl info --parity ")
check_values --baud scan $(offered "zorctl scan --baud ")
check_values --parity scan $(offered "zorctl scan --parity ")
"$zorctl" info /dev/null --baud 14400 >/dev/null 2>&1
[ $? = 2 ] || fail "a rate zorctl does not know was not refused: the check above proves nothing"
# ...and every rate zorctl's help names is offered.
named=$("$zorctl" info --help | awk '$1 == "--baud"' | grep -oE '\b[0-9]{4,6}\b' | sort -u | tr '\n' ' ' | sed 's/ $//')
[ "$named" = "$rates" ] || fail "zorctl's help names the rates '$named', the completion offers '$rates'"

echo "completion: ${#cases[@]} lines and the values checked, $failures failed"
exit $((failures > 0))
