#!/bin/bash
# The Debian package as a user's machine takes it, run inside a throwaway
# Debian 12 root (scripts/deb-root.sh) with the package at /mnt/host:
# installed with dpkg -i, used, removed, purged. Prints a line per check.
set -u
deb=$(echo /mnt/host/zorctl_*.deb)
conffile=/etc/default/zorctl-serve
failures=0
checks=0

check() { # WHAT COMMAND...
    local what=$1 out
    shift
    checks=$((checks + 1))
    if out=$("$@" 2>&1); then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        printf '%s\n' "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

# Every path of the root but the ones dpkg, man-db and the logs keep for
# themselves (dpkg's own record of the package is checked with dpkg-query).
paths() {
    find / -xdev \( -path /proc -o -path /mnt/host -o -path /var/lib/dpkg -o -path /var/log \
        -o -path /var/cache -o -path /tmp -o -path /run \) -prune -o -print | sort
}

same_paths() { # EXPECTED-EXTRA...: the paths now are those before plus these
    local extra
    extra=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
    diff <(sort <(printf '%s\n' "$before") <(printf '%s\n' "$extra" | sed '/^$/d')) <(paths)
}

before=$(paths)
cp /etc/passwd /etc/group /tmp/

check "dpkg -i installs it, its Depends met by Debian 12" dpkg -i "$deb"
version=$(dpkg-query -W -f='${Version}' zorctl)
check "zorctl --version gives the package's version ($version)" \
    test "$(zorctl --version)" = "zorctl ${version%-*}"
check "zorsim runs" sh -c 'zorsim --help | grep -q "^Usage: zorsim"'
check "man -w zorctl" test "$(man -w zorctl)" = /usr/share/man/man1/zorctl.1.gz
check "man -w zorsim" test "$(man -w zorsim)" = /usr/share/man/man1/zorsim.1.gz
check "man zorctl has a section for each command" \
    sh -c 'man zorctl 2>/dev/null | grep -c "^   zorctl [a-z]* \[OPTIONS\]" | grep -qx "$(zorctl --help | sed -n "/^Subcommands:/,/^$/p" | grep -c "^  [a-z]")"'
check "bash-completion loads the completion and it asks the installed zorctl" bash -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader zorctl
    complete -p zorctl | grep -q "_zorctl" || exit 1
    COMP_LINE="zorctl in"; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(zorctl in); COMP_CWORD=1
    _zorctl
    [ "${COMPREPLY[*]}" = info ] || { echo "offered: ${COMPREPLY[*]}"; exit 1; }'
check "the service's system user: no login, no home" \
    sh -c 'getent passwd zorctl | grep -q ":/nonexistent:/usr/sbin/nologin$"'
check "systemd-analyze verify zorctl-serve@site.service" \
    sh -c 'cd / && systemd-analyze verify zorctl-serve@site.service'
# 1.6 when written ("OK" is below 4.5): a hardening option lost shows here.
check "the service's exposure (systemd-analyze security) at most 2.0" \
    sh -c 'cd / && systemd-analyze security --offline=true --threshold=20 zorctl-serve@site.service >/dev/null'
check "$conffile is a conffile" sh -c "dpkg-query -W -f='\${Conffiles}' zorctl | grep -q '^ $conffile '"

check "dpkg -r removes it" dpkg -r zorctl
check "dpkg -r leaves the conffile and nothing else" same_paths "$conffile"
check "dpkg keeps only its conffiles" test "$(dpkg-query -W -f='${db:Status-Abbrev}' zorctl)" = "rc "

check "dpkg -P purges it" dpkg -P zorctl
check "nothing is left after the purge" same_paths
check "dpkg has forgotten it" sh -c '! dpkg-query -W zorctl'
# Debian keeps a removed package's system user (its id would otherwise go
# to the next one made, with the files given to it): that alone stays.
check "of the user database only the service user and its group changed" sh -c '
    diff /tmp/passwd /etc/passwd | grep "^[<>]" | grep -vq "^> zorctl:" && exit 1
    diff /tmp/group /etc/group | grep "^[<>]" | grep -vq "^> zorctl:" && exit 1
    exit 0'

echo "deb: $checks checks in the Debian root, $failures failed"
exit $((failures > 0))
