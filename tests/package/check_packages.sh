#!/usr/bin/env bash
# The Debian packages as a packager and an operator meet them:
#   check_packages.sh SOURCE_DIR PROJECT_VERSION
# builds them once with debhelper (without their tests: the suite runs those),
# runs lintian, looks inside and starts the programs from an unpacked root;
# then, as root, installs both, configures the receiver, installs a newer
# build over it, removes and purges. A step that cannot run here says why.
set -euo pipefail
source=$1
project_version=$2
work=$(mktemp -d)
installed_here=0
cleanup() {
    # A cycle that stopped half-way leaves nothing of the packages behind.
    if [[ $installed_here -eq 1 ]]; then
        dpkg --purge ardevo ardevo-receiver >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
skipped=0
check() {
    local what=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what"
        sed 's/^/    /' "$work/out"
    fi
}
skip() {
    skipped=$((skipped + 1))
    echo "SKIP: $1"
}
finish() {
    echo "packages: $passed passed, $failed failed, $skipped skipped"
    [[ $failed -eq 0 ]]
    exit
}

check "the changelog's version is the project's ($project_version)" \
    test "$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)" = "$project_version"
if ! "$source/scripts/build-debs" "$work/debs" >"$work/build.out" 2>&1; then
    failed=$((failed + 1))
    echo "FAIL: the packages build"
    sed 's/^/    /' "$work/build.out"
    finish
fi
debs="$work/debs"
app="$debs/ardevo_${project_version}_amd64.deb"
receiver="$debs/ardevo-receiver_${project_version}_amd64.deb"
for deb in "$app" "$receiver" "$debs/ardevo-dbgsym_${project_version}_amd64.deb" \
           "$debs/ardevo-receiver-dbgsym_${project_version}_amd64.deb"; do
    check "$(basename "$deb") is built" test -s "$deb"
done

# Errors and warnings fail; an override, if one is ever needed, says why in
# debian/*.lintian-overrides.
check "lintian finds no error or warning" lintian --fail-on error,warning "$debs"/*.changes

root="$work/root"
mkdir -p "$root"
dpkg-deb -x "$app" "$root"
dpkg-deb -x "$receiver" "$root"
dpkg-deb -e "$app" "$work/app-control"
dpkg-deb -e "$receiver" "$work/receiver-control"

for f in usr/bin/ardevo usr/lib/ardevo/libardevo_videoengine.so usr/lib/ardevo/libardevo_upload.so \
         usr/share/applications/org.ardevo.Ardevo.desktop usr/share/metainfo/org.ardevo.Ardevo.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/ardevo.svg usr/share/icons/hicolor/48x48/apps/ardevo.png \
         usr/share/icons/hicolor/256x256/apps/ardevo.png usr/share/man/man1/ardevo.1.gz \
         usr/share/doc/ardevo/copyright usr/share/doc/ardevo/changelog.gz \
         usr/bin/ardevo-receiver lib/systemd/system/ardevo-receiver.service etc/ardevo-receiver/receiver.ini \
         usr/share/man/man8/ardevo-receiver.8.gz usr/share/doc/ardevo-receiver/README.md \
         usr/share/doc/ardevo-receiver/examples/receiver.example.ini usr/share/doc/ardevo-receiver/copyright; do
    check "$f is installed" test -e "$root/$f"
done
for v in Voltaje continuidad resistencia manometro manometro2Pvert colector; do
    check "video $v.mp4 is installed" test -s "$root/usr/share/ardevo/video/$v.mp4"
done
# A copy would be in the program as a resource (named in UTF-16) and bring
# its font's copyright text.
check "the fonts are Debian's, not copies" bash -c \
    "! find '$root' -name '*.ttf' | grep . &&
     ! LC_ALL=C grep -qaP '\\x00L\\x00i\\x00b\\x00e\\x00r\\x00a\\x00t\\x00i\\x00o\\x00n\\x00S' '$root/usr/bin/ardevo' &&
     ! grep -qa -e Bitstream -e 'Liberation is a trademark' '$root/usr/bin/ardevo'"
check "receiver.ini is a conffile" grep -qx /etc/ardevo-receiver/receiver.ini "$work/receiver-control/conffiles"
check "the configuration is handed to the service's group as dpkg-statoverride entries" bash -c \
    "grep -q 'dpkg-statoverride --update --add root ardevo-receiver 0640 /etc/ardevo-receiver/receiver.ini' '$work/receiver-control/postinst' &&
     grep -q 'dpkg-statoverride --update --add root ardevo-receiver 0750 /etc/ardevo-receiver\$' '$work/receiver-control/postinst'"
check "no ldconfig for the private module folder" bash -c "! grep -rs ldconfig '$work/app-control' '$work/receiver-control'"
for dep in libqt6widgets6 libqt6network6 libqt6multimedia6 libqt6svg6 libqt6sql6-sqlite fonts-liberation2 \
           fonts-dejavu-core gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
    check "ardevo depends on $dep" bash -c "dpkg-deb -f '$app' Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx '$dep'"
done
# The videos are VP9, which gstreamer1.0-plugins-good decodes: the general codec
# library and its hundred and seventy libraries stay off the device.
check "ardevo does not depend on gstreamer1.0-libav" bash -c \
    "! dpkg-deb -f '$app' Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx gstreamer1.0-libav"
for dep in adduser libjs-chart.js libqt6sql6-sqlite libssl3 libqt6core6; do
    check "ardevo-receiver depends on $dep" bash -c "dpkg-deb -f '$receiver' Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx '$dep'"
done
check "ardevo-receiver recommends the PostgreSQL driver" bash -c "dpkg-deb -f '$receiver' Recommends | grep -q libqt6sql6-psql"
for f in usr/bin/ardevo usr/bin/ardevo-receiver usr/lib/ardevo/libardevo_videoengine.so usr/lib/ardevo/libardevo_upload.so; do
    check "$f is stripped (its symbols are in -dbgsym)" bash -c "! readelf -S '$root/$f' | grep -q '\.symtab'"
done

check "ardevo --version runs from the unpacked root" bash -c "'$root/usr/bin/ardevo' --version | grep -qx 'Ardevo $project_version'"
check "ardevo-receiver --version runs from the unpacked root" bash -c \
    "'$root/usr/bin/ardevo-receiver' --version | grep -qx 'ardevo-receiver $project_version'"
printf 'open IGNIT16_six\ntap playbtn\nexpect page video_manometer2\n' >"$work/video.replay"
check "the unpacked guide loads its video player" bash -c \
    "'$root/usr/bin/ardevo' --offscreen --replay '$work/video.replay' 2>'$work/video.log'; cat '$work/video.log'; ! grep -q 'cannot be loaded' '$work/video.log'"
check "the desktop entry is valid" desktop-file-validate "$root/usr/share/applications/org.ardevo.Ardevo.desktop"
check "the metainfo is valid" appstreamcli validate --no-net "$root/usr/share/metainfo/org.ardevo.Ardevo.metainfo.xml"
check "the metainfo's categories are the desktop entry's" bash -c \
    "diff <(sed -n 's:.*<category>\(.*\)</category>.*:\1:p' '$root/usr/share/metainfo/org.ardevo.Ardevo.metainfo.xml' | sort) \
          <(sed -n 's/^Categories=//p' '$root/usr/share/applications/org.ardevo.Ardevo.desktop' | tr ';' '\n' | grep . | sort)"
for page in usr/share/man/man1/ardevo.1.gz usr/share/man/man8/ardevo-receiver.8.gz; do
    check "$page renders without a warning" bash -c \
        "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l '$root/$page' 2>&1 >/dev/null | (! grep .)"
done
if command -v systemd-analyze >/dev/null; then
    # The unit names the installed path; point it at the unpacked program.
    sed "s|/usr/bin/ardevo-receiver|$root/usr/bin/ardevo-receiver|" \
        "$root/lib/systemd/system/ardevo-receiver.service" >"$work/ardevo-receiver.service"
    check "the service unit verifies" bash -c \
        "MANPATH='$root/usr/share/man' systemd-analyze verify '$work/ardevo-receiver.service' 2>&1 | grep -v -e 'sysinit.target' -e 'XDG_RUNTIME_DIR' | (! grep .)"
else
    skip "systemd-analyze is not installed: the unit is not verified"
fi

# --- The install, upgrade, remove and purge cycle, on this machine. ---
if [[ $(id -u) -ne 0 ]]; then
    skip "not root: the packages are not installed, upgraded, removed and purged here"
    finish
fi
for pkg in ardevo ardevo-receiver; do
    if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -qv 'not-installed'; then
        skip "$pkg is already on this machine ($(dpkg-query -W -f='${Status}' "$pkg")): the install cycle would replace it"
        finish
    fi
done
# One cycle at a time on a machine: another checkout's run would install and
# purge the same packages under this one.
lock=/run/lock
[[ -d $lock ]] || lock=/tmp
exec 9>"$lock/ardevo-package-cycle"
flock 9
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -q -y --no-install-recommends -o DPkg::Lock::Timeout=600 \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@"
}
user_before=$(getent passwd ardevo-receiver || true)
ini=/etc/ardevo-receiver/receiver.ini

installed_here=1
check "both packages install" apt_get install "$app" "$receiver"
check "the service user exists" getent passwd ardevo-receiver
check "receiver.ini is root:ardevo-receiver 0640" bash -c "[[ \$(stat -c '%U:%G %a' $ini) == 'root:ardevo-receiver 640' ]]"
check "its folder is root:ardevo-receiver 0750" bash -c "[[ \$(stat -c '%U:%G %a' /etc/ardevo-receiver) == 'root:ardevo-receiver 750' ]]"
check "the state folder is the service's, 0700" bash -c \
    "[[ \$(stat -c '%U:%G %a' /var/lib/ardevo-receiver) == 'ardevo-receiver:ardevo-receiver 700' ]]"
check "the unit is installed and not enabled before it is configured" bash -c \
    "test -f /lib/systemd/system/ardevo-receiver.service && ! test -e /etc/systemd/system/multi-user.target.wants/ardevo-receiver.service"
if grep -qs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    skip "dpkg here leaves out manual pages (path-exclude in /etc/dpkg/dpkg.cfg.d): man is not tried"
else
    check "man ardevo opens" bash -c "MANPAGER=cat man ardevo 2>&1 | grep -q -- '--report-pdf'"
    check "man 8 ardevo-receiver opens" bash -c "MANPAGER=cat man 8 ardevo-receiver 2>&1 | grep -q 'passwordHash'"
fi

# The operator's configuration: a certificate and key beside it, readable by
# the service's group, the account's hash, a dashboard.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost -days 2 \
    -keyout /etc/ardevo-receiver/receiver-key.pem -out /etc/ardevo-receiver/receiver-cert.pem 2>/dev/null
chgrp ardevo-receiver /etc/ardevo-receiver/receiver-key.pem
chmod 0640 /etc/ardevo-receiver/receiver-key.pem
app_hash=$(printf 'app-secret\n' | ardevo-receiver --hash-password)
board_hash=$(printf 'board-secret\n' | ardevo-receiver --hash-password)
sed -i "s|^passwordHash=.*|passwordHash=$app_hash|; s|^address=.*|address=127.0.0.1|; s|^port=.*|port=0|" $ini
printf '\n[dashboard]\nusername=operator\npasswordHash=%s\n' "$board_hash" >>$ini
check "the edit keeps receiver.ini root:ardevo-receiver 0640" bash -c "[[ \$(stat -c '%U:%G %a' $ini) == 'root:ardevo-receiver 640' ]]"

# The service reads it as its user, as the unit runs it; the dashboard finds
# its chart library on a fresh install.
coproc served {
    exec setpriv --reuid ardevo-receiver --regid ardevo-receiver --init-groups \
        /usr/bin/ardevo-receiver --config $ini 2>"$work/served.err"
}
listening=""
read -r -t 30 listening <&"${served[0]}" || true
port=${listening##*:}
if [[ $listening == "ardevo-receiver listening on https://127.0.0.1:"* ]]; then
    passed=$((passed + 1))
    if command -v curl >/dev/null; then
        check "the dashboard serves Chart.js" bash -c \
            "curl -sS -f -k -u operator:board-secret https://127.0.0.1:$port/dashboard/chart.js | grep -q Chart"
    else
        skip "curl is not installed: the dashboard's chart library is not fetched"
    fi
else
    failed=$((failed + 1))
    echo "FAIL: the receiver starts as its user from the packaged configuration"
    sed 's/^/    /' "$work/served.err"
fi
kill "$served_PID" 2>/dev/null || true
wait "$served_PID" 2>/dev/null || true
check "the dashboard's charts are on" bash -c "! grep 'charts are off' '$work/served.err'"
chmod 0600 /etc/ardevo-receiver/receiver-key.pem
check "a key the service cannot read is named, with the reason" bash -c \
    "setpriv --reuid ardevo-receiver --regid ardevo-receiver --init-groups /usr/bin/ardevo-receiver --config $ini 2>&1 |
     grep -x 'ardevo-receiver: cannot read the TLS key /etc/ardevo-receiver/receiver-key.pem: Permission denied'"
chmod 0640 /etc/ardevo-receiver/receiver-key.pem
check "an export as root does not call the packaged modes unsafe" bash -c \
    "ardevo-receiver --config $ini --export-csv - 2>&1 >/dev/null | (! grep .)"
cp $ini "$work/configured.ini"

# A newer build over it: the same package with a higher version and a new
# default receiver.ini, as the next release would bring.
newer_version="$project_version+1"
dpkg-deb -R "$receiver" "$work/newer"
sed -i "s/^Version: .*/Version: $newer_version/" "$work/newer/DEBIAN/control"
printf '\n; A default a newer release adds.\n' >>"$work/newer/etc/ardevo-receiver/receiver.ini"
(cd "$work/newer" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
newer="$work/ardevo-receiver_${newer_version}_amd64.deb"
dpkg-deb --root-owner-group -b "$work/newer" "$newer" >/dev/null
check "the newer build installs over it" apt_get install "$newer"
check "the operator's receiver.ini is kept" cmp "$work/configured.ini" $ini
check "the new default is offered beside it (receiver.ini.dpkg-dist)" \
    grep -q 'A default a newer release adds' $ini.dpkg-dist
check "receiver.ini stays root:ardevo-receiver 0640" bash -c "[[ \$(stat -c '%U:%G %a' $ini) == 'root:ardevo-receiver 640' ]]"
check "the key beside it is untouched" bash -c \
    "[[ \$(stat -c '%U:%G %a' /etc/ardevo-receiver/receiver-key.pem) == 'root:ardevo-receiver 640' ]]"
# Whether systemd runs here or not, what an upgrade does to the unit is in
# the maintainer scripts: the old prerm must leave it running and the new
# postinst restart it. They are run with systemd's tools replaced by
# recorders and systemd's folder by one of the test's.
mkdir -p "$work/tools" "$work/run-systemd"
for tool in deb-systemd-invoke deb-systemd-helper systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/tools/$tool"
    chmod +x "$work/tools/$tool"
done
for script in prerm postinst; do
    sed "s|/run/systemd/system|$work/run-systemd|g" "/var/lib/dpkg/info/ardevo-receiver.$script" >"$work/$script"
done
PATH="$work/tools:$PATH" sh "$work/prerm" upgrade "$newer_version" >/dev/null 2>&1 || true
PATH="$work/tools:$PATH" sh "$work/postinst" configure "$project_version" >/dev/null 2>&1 || true
check "an upgrade does not stop the receiver before it" bash -c "! grep -q 'stop' '$work/calls'"
check "an upgrade restarts the receiver" grep -qx 'deb-systemd-invoke restart ardevo-receiver.service' "$work/calls"

check "both packages remove" apt_get remove ardevo ardevo-receiver
check "remove keeps the configuration" cmp "$work/configured.ini" $ini
check "remove takes the programs" bash -c "! test -e /usr/bin/ardevo && ! test -e /usr/bin/ardevo-receiver && ! test -e /usr/lib/ardevo"
# ardevo has no configuration of its own: remove leaves nothing to purge, and
# dpkg forgets it.
check "ardevo is gone with remove" bash -c "! dpkg-query -W ardevo 2>/dev/null"
check "ardevo-receiver purges" apt_get purge ardevo-receiver
check "purge takes the configuration and the state" bash -c "! test -e /etc/ardevo-receiver && ! test -e /var/lib/ardevo-receiver"
check "purge takes the dpkg-statoverride entries" bash -c "! dpkg-statoverride --list | grep ardevo"
check "dpkg knows nothing of either package" bash -c "! dpkg-query -W ardevo ardevo-receiver 2>/dev/null | grep ."
check "nothing of the packages is left on disk" bash -c \
    "! find /etc /lib /usr /var/lib -xdev -name '*ardevo*' 2>/dev/null | grep ."
check "the system user is kept" getent passwd ardevo-receiver
installed_here=0
[[ -z $user_before ]] && echo "note: the ardevo-receiver user was made by this run and is kept, as purge keeps it"
finish
