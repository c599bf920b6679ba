#!/usr/bin/env bash
# Builds both Debian packages from the build folder, unpacks them into a
# throw-away root and checks that they hold what a Debian system expects and
# that the programs start from there.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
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

(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)
app=$(ls "$work"/debs/ardevo_*.deb)
receiver=$(ls "$work"/debs/ardevo-receiver_*.deb)
root="$work/root"
mkdir -p "$root"
dpkg-deb -x "$app" "$root"
dpkg-deb -x "$receiver" "$root"

for f in usr/bin/ardevo usr/share/applications/org.ardevo.Ardevo.desktop \
         usr/share/metainfo/org.ardevo.Ardevo.metainfo.xml usr/share/icons/hicolor/scalable/apps/ardevo.svg \
         usr/share/icons/hicolor/48x48/apps/ardevo.png usr/share/icons/hicolor/256x256/apps/ardevo.png \
         usr/bin/ardevo-receiver lib/systemd/system/ardevo-receiver.service etc/ardevo-receiver/receiver.ini \
         usr/share/doc/ardevo-receiver/README.md; do
    check "$f is installed" test -e "$root/$f"
done
for v in Voltaje continuidad resistencia manometro manometro2Pvert colector; do
    check "video $v.mp4 is installed" test -s "$root/usr/share/ardevo/video/$v.mp4"
done
check "the receiver's configuration is not readable by others" \
    bash -c "[[ \$(stat -c %a '$root/etc/ardevo-receiver/receiver.ini') == 640 ]]"
check "the app package states its dependencies" bash -c "dpkg-deb -f '$app' Depends | grep -q libqt6widgets6"
for module in videoengine upload; do
    check "the $module module is installed" bash -c "ls '$root'/usr/lib/*ardevo/libardevo_$module.so '$root'/usr/lib/*/ardevo/libardevo_$module.so 2>/dev/null | grep -q ."
done
check "the app package needs the network library its upload module links" bash -c "dpkg-deb -f '$app' Depends | grep -q libqt6network6"
check "the app package needs the media framework its player module links" bash -c "dpkg-deb -f '$app' Depends | grep -q libqt6multimedia6"
check "the receiver package needs adduser for its user" bash -c "dpkg-deb -f '$receiver' Depends | grep -q adduser"
check "the receiver package creates its user" bash -c "dpkg-deb -e '$receiver' '$work/ctl' && grep -q 'adduser --system' '$work/ctl/postinst'"
version=$(dpkg-deb -f "$app" Version)
check "ardevo --version runs from the unpacked root" bash -c "'$root/usr/bin/ardevo' --version | grep -qx 'Ardevo $version'"
printf 'open IGNIT16_six\ntap playbtn\nexpect page video_manometer2\n' >"$work/video.replay"
check "the unpacked guide loads its video player" bash -c "'$root/usr/bin/ardevo' --offscreen --replay '$work/video.replay' 2>'$work/video.log'; cat '$work/video.log'; ! grep -q 'cannot be loaded' '$work/video.log'"
check "ardevo-receiver --help runs from the unpacked root" bash -c "'$root/usr/bin/ardevo-receiver' --help | grep -q -- --config"
check "the desktop entry is valid" desktop-file-validate "$root/usr/share/applications/org.ardevo.Ardevo.desktop"
check "the metainfo is valid" appstreamcli validate --no-net "$root/usr/share/metainfo/org.ardevo.Ardevo.metainfo.xml"
if command -v systemd-analyze >/dev/null; then
    # The unit names the installed path; point it at the unpacked program.
    sed "s|/usr/bin/ardevo-receiver|$root/usr/bin/ardevo-receiver|" \
        "$root/lib/systemd/system/ardevo-receiver.service" >"$work/ardevo-receiver.service"
    check "the service unit verifies" bash -c "systemd-analyze verify '$work/ardevo-receiver.service' 2>&1 | grep -v -e 'sysinit.target' -e 'XDG_RUNTIME_DIR' | (! grep .)"
else
    echo "systemd-analyze is not installed: the unit is not verified"
fi
echo "packages: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
