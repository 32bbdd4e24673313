#!/usr/bin/env bash
# Saves PNGs of every window, page, view and dialog of Kalvero, its plug-ins and Orbisk to
# build/screens/, for a person to look at (clipped texts, empty areas, wrong colours). It is not a
# test and asserts nothing; it ends with the list of what it wrote and of what it could not
# capture, with the reason.
#
# Everything comes from one Release tree, build/release, configured with the tests: the shot
# programs that talk to a simulated device live among the tests beside it. Kalvero itself runs
# under Xvfb once per program type from a scratch copy of its folder (build/screens/program/, with
# the plug-ins), so its settings file starts empty each time and the build tree's own settings
# stay untouched. Each shot program writes its own pictures and a log to build/screens/logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
tree=$root/build/release
out=$root/build/screens
program=$out/program
logs=$out/logs

# The shot programs, in the order they run, with what they show.
shots=(
    "KalveroPanelScreens:numeric panels in every layout, filled from session records of a calibrated device, at their own size and in a 900x550 window"
    "KalveroViewScreens:cockpit, 3-D model, snapshot page and snapshot dialog on a running device"
    "KalveroTabScreens:visualization page during the replay of formats 12 and 0, and in a 900x550 window"
    "KalveroPageScreens:failures and warnings panels, status panel, aiding-data imitator, ADC-data page, recorded-file viewer"
    "app_result_pages_shot:result pages of the device requests against a simulated device"
    "app_message_boxes_shot:message boxes naming files by long paths, and the box of settings that cannot be saved"
    "OptionsScreens:option dialogs, every tab page"
    "AlgorithmOptionsScreens:algorithm option dialogs, correction options per tab page and program type"
    "KalveroDevicesOptionsScreens:devices options, every tab in every program type"
    "KalveroCalibrationScreens:magnetic field calibration dialog in each calibration type"
    "magcal_refusals_shot:boxes of refused magnetic field calibrations, each with the line that says why"
    "magcal_collectioncut_shot:boxes of a calibration collection cut by a lost line or a silent device, and the dialog after"
    "embedded_window_shot:Embedded calibration window against a simulated device"
    "accuracy_windows_shot:Accuracy timer and angle windows, device dialog, charts, camera preview"
    "orbisk_window_shot:Orbisk's window disconnected, connected, recording, with a long folder"
)
targets=(Kalvero Embedded Accuracy)
for s in "${shots[@]}"; do targets+=("${s%%:*}"); done

cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVERO_BUILD_TESTS=ON >/dev/null
cmake --build "$tree" -j"$(nproc)" --target "${targets[@]}"

mkdir -p "$out" "$logs"
rm -f "$out"/*.png "$logs"/*.log "$out/.missing"
missing() { # what, why
    printf '%s: %s\n' "$1" "$2" >> "$out/.missing"
}
xvfb() {
    QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" "$@"
}

# ---- Kalvero itself, once per program type: the program type selector, the main window and
# each of its menus opened in turn.
# Combo index, program type code and file name of each program type.
types=("0 117 talvo-pro" "1 96 riv-ivez" "2 222 quillet-demo" "3 60 imu-demo" "4 215 mru-demo" "5 226 pellor-demo")
# Menus and the x of their titles on the menu bar. IMU Demo has no Plugins title (a menu without
# a visible entry is hidden): Convert and Options move left into its place.
all_menus="20:file 56:run 116:parameters 186:plugins 246:convert 307:options"
imu_menus="20:file 56:run 116:parameters 186:convert 246:options"

shoot() { # index name
    local index=$1 name=$2
    local menus=$all_menus
    [ "$name" = imu-demo ] && menus=$imu_menus
    rm -rf "$program"
    mkdir -p "$program"
    cp -r "$tree/bin/Kalvero" "$tree/bin/configs" "$tree/bin/sounds" "$tree/bin/plugins" "$program/"
    rm -f "$program/configs/default.prm"
    cat > "$out/.shoot.sh" <<SHOT
set -eu
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0
"$program/Kalvero" >"$logs/kalvero-$name.log" 2>&1 &
pid=\$!
selector=\$(timeout 60 xdotool search --sync --onlyvisible --name "Select program type" | head -1)
sleep 0.5
xwd -silent -id "\$selector" > "$out/.selector.xwd"
xdotool windowfocus --sync "\$selector"
for _ in \$(seq 1 $index); do xdotool key Down; sleep 0.1; done
xdotool key Return
win=\$(timeout 60 xdotool search --sync --onlyvisible --name "Morvane TALVO" | head -1)
sleep 1.5
xwd -silent -id "\$win" > "$out/.window.xwd"
for m in $menus; do
    xdotool mousemove --window "\$win" "\${m%%:*}" 9 click 1
    # The open menu is the program's one mapped window besides the main window.
    popup=
    for _ in \$(seq 1 12); do
        sleep 0.25
        popup=\$(xdotool search --onlyvisible --class Kalvero 2>/dev/null | grep -vx "\$win" | tail -1)
        [ -n "\$popup" ] && break
    done
    sleep 0.5
    if [ -z "\$popup" ]; then
        echo "menu \${m#*:} of $name: no pop-up opened on a click on its title (a menu without a visible entry opens none)" >> "$out/.missing"
    elif ! xwd -silent -id "\$popup" > "$out/.menu-\${m#*:}.xwd"; then
        echo "menu \${m#*:} of $name: its pop-up could not be dumped" >> "$out/.missing"
    fi
    xdotool key Escape
    sleep 0.3
done
xdotool windowfocus --sync "\$win" key alt+x
for _ in \$(seq 1 50); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true
SHOT
    xvfb bash "$out/.shoot.sh" || missing "Kalvero as $name" "the run under Xvfb failed; see $logs/kalvero-$name.log"
    if [ -s "$out/.window.xwd" ]; then
        python3 "$root/scripts/xwd2png.py" "$out/.window.xwd" "$out/main-window-$name.png"
    else
        missing "main window of $name" "no window titled \"Morvane TALVO\" appeared"
    fi
    if [ "$index" = 0 ] && [ -s "$out/.selector.xwd" ]; then
        python3 "$root/scripts/xwd2png.py" "$out/.selector.xwd" "$out/program-type-selector.png"
    fi
    for m in $menus; do
        m=${m#*:}
        if [ -s "$out/.menu-$m.xwd" ]; then
            python3 "$root/scripts/xwd2png.py" "$out/.menu-$m.xwd" "$out/main-window-$name-menu-$m.png"
        fi
        rm -f "$out/.menu-$m.xwd"
    done
    rm -f "$out/.window.xwd" "$out/.selector.xwd" "$out/.shoot.sh"
}

for t in "${types[@]}"; do
    read -r index code name <<<"$t"
    echo "Kalvero as program type $code ($name)"
    shoot "$index" "$name"
done
rm -rf "$program"
# Plug-in entries whose library this build does not make stay hidden, as they would be for a user.
for lib in Lumetra Calibration; do
    [ -e "$tree/bin/plugins/lib$lib.so" ] ||
        missing "Plugins menu entries of $lib" "lib$lib.so is not part of this build, so the program hides them"
done

# ---- The shot programs, each under Xvfb with the output folder as its argument.
for s in "${shots[@]}"; do
    target=${s%%:*}
    echo "$target: ${s#*:}"
    binary=$(find "$tree/bin" "$tree/tests" -maxdepth 2 -type f -name "$target" -perm -u+x | head -1)
    if [ -z "$binary" ]; then
        missing "$target" "the program was not built"
        continue
    fi
    if ! xvfb "$binary" "$out" >"$logs/$target.log" 2>&1; then
        reason=$(grep -v '^saved ' "$logs/$target.log" | tail -3 | tr '\n' ' ')
        missing "$target (${s#*:})" "it ended with a failure: ${reason:-no message}(see $logs/$target.log)"
    fi
    # A picture the program chose not to take says why on a line of its own.
    sed -n 's/^skipped \([^:]*\): \(.*\)/\1: \2/p' "$logs/$target.log" >> "$out/.missing"
done

# ---- What was written and what was not.
echo
echo "Wrote $(find "$out" -maxdepth 1 -name '*.png' | wc -l) pictures to $out:"
find "$out" -maxdepth 1 -name '*.png' -printf '  %f\n' | sort
echo
if [ -s "$out/.missing" ]; then
    echo "Not captured:"
    sed 's/^/  /' "$out/.missing"
else
    echo "Not captured: nothing."
fi
rm -f "$out/.missing"
