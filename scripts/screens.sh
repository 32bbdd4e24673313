#!/usr/bin/env bash
# Starts the real Kalvero under Xvfb once per program type and saves a PNG of its main window to
# build/screens/, for a person to look at (clipped texts, empty areas, wrong colours). It is not a
# test and asserts nothing. Its last block does the same for every page of the option dialogs.
#
# The program runs from a scratch copy of its folder (build/screens/program/), so its settings
# file starts empty each time and the build tree's own settings stay untouched.
# KALVERO_TREE names the build tree to take Kalvero from (default build/release, built here).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
tree=${KALVERO_TREE:-$root/build/release}
if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALVERO_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$tree" -j"$(nproc)" --target Kalvero

out="$root/build/screens"
program="$out/program"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

# Combo index, program type code and file name of each program type.
types=("0 117 talvo-pro" "1 96 riv-ivez" "2 222 quillet-demo" "3 60 imu-demo" "4 215 mru-demo" "5 226 pellor-demo")

shoot() { # index name
    local index=$1 name=$2
    rm -rf "$program"
    mkdir -p "$program"
    cp -r "$tree/bin/Kalvero" "$tree/bin/configs" "$tree/bin/sounds" "$program/"
    rm -f "$program/configs/default.prm"
    cat > "$out/.shoot.sh" <<SHOT
set -eu
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0
"$program/Kalvero" >"$out/$name.log" 2>&1 &
pid=\$!
selector=\$(xdotool search --sync --onlyvisible --name "Select program type" | head -1)
sleep 0.5
xwd -silent -id "\$selector" > "$out/.selector.xwd"
xdotool windowfocus --sync "\$selector"
for _ in \$(seq 1 $index); do xdotool key Down; sleep 0.1; done
xdotool key Return
win=\$(xdotool search --sync --onlyvisible --name "Morvane TALVO" | head -1)
sleep 1.5
xwd -silent -id "\$win" > "$out/.window.xwd"
if [ "$index" = 0 ]; then
    # Each menu of the fullest program type open in turn, for clipped or missing entries.
    for m in "20 file" "56 run" "116 parameters" "186 plugins" "246 convert" "307 options"; do
        set -- \$m
        xdotool mousemove --window "\$win" "\$1" 9 click 1
        popup=
        for _ in \$(seq 1 20); do
            sleep 0.25
            popup=\$(xwininfo -root -children | awk '/"Kalvero": \("Kalvero"/ { print \$1; exit }')
            [ -n "\$popup" ] && break
        done
        sleep 0.5
        [ -n "\$popup" ] && xwd -silent -id "\$popup" > "$out/.menu-\$2.xwd"
        xdotool key Escape
        sleep 0.3
    done
fi
xdotool windowfocus --sync "\$win" key alt+x
for _ in \$(seq 1 50); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true
SHOT
    xvfb-run -a -s "-screen 0 1280x800x24" bash "$out/.shoot.sh"
    python3 "$root/scripts/xwd2png.py" "$out/.window.xwd" "$out/main-window-$name.png"
    if [ "$index" = 0 ]; then
        python3 "$root/scripts/xwd2png.py" "$out/.selector.xwd" "$out/program-type-selector.png"
        for m in file run parameters plugins convert options; do
            [ -s "$out/.menu-$m.xwd" ] && python3 "$root/scripts/xwd2png.py" "$out/.menu-$m.xwd" "$out/menu-$m.png"
            rm -f "$out/.menu-$m.xwd"
        done
    fi
    rm -f "$out/.window.xwd" "$out/.selector.xwd" "$out/.shoot.sh"
    echo "saved $out/main-window-$name.png"
}

for t in "${types[@]}"; do
    read -r index code name <<<"$t"
    shoot "$index" "$name"
done
rm -rf "$program"

# The numeric panels filled from session records of formats 0, 12, 21 and 33.
cmake --build "$tree" -j"$(nproc)" --target KalveroPanelScreens
QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$tree/bin/KalveroPanelScreens" "$out"
echo "saved $out/numeric-panels-format-*.png"

# The run-time views that need a running device (cockpit, 3-D model with the shipped models, a
# snapshot page, the snapshot dialog), drawn with a fixed pose and snapshot.
cmake --build "$tree" -j"$(nproc)" --target KalveroViewScreens
QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$tree/bin/KalveroViewScreens" "$out"

# The option dialogs, each tab page (nested pages included) for the program types that differ.
cmake --build "$tree" -j"$(nproc)" --target OptionsScreens
rm -f "$out"/options-*.png
QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    xvfb-run -a -s "-screen 0 1280x800x24" "$tree/bin/OptionsScreens" "$out"

# The algorithm option dialogs, the correction options once per tab page and program type.
cmake --build "$tree" -j"$(nproc)" --target AlgorithmOptionsScreens
QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$tree/bin/AlgorithmOptionsScreens" "$out"
echo "saved $out/options-*.png"

# The magnetic field calibration dialog in each calibration type, hosted without a device.
cmake --build "$tree" -j"$(nproc)" --target KalveroCalibrationScreens
QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$tree/bin/KalveroCalibrationScreens" "$out"
echo "saved $out/calibration-*.png"

# The accuracy plug-in's timer window and device dialog against simulated devices: the program
# lives among the tests beside the simulated device, so it is built in the test tree.
test_tree=${KALVERO_TEST_TREE:-$root/build/test}
if [ -f "$test_tree/CMakeCache.txt" ]; then
    cmake --build "$test_tree" -j"$(nproc)" --target accuracy_windows_shot
    QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" \
        "$test_tree/tests/accuracy_windows_shot" "$out"
    echo "saved $out/accuracy-timer.png and $out/accuracy-devices.png"
    echo "saved $out/accuracy-angles.png, accuracy-angles-current.png, accuracy-angles-dialog.png and accuracy-termo.png"
    echo "saved $out/accuracy-angles-error.png, accuracy-angles-pitch.png, accuracy-angles-temperature.png and accuracy-camera.png"
fi

# The whole visualization page during the replay of a made-up session of formats 12 and 0, with
# the 3-D model and then the data plot as the large view.
cmake --build "$tree" -j"$(nproc)" --target KalveroTabScreens
QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$tree/bin/KalveroTabScreens" "$out"
echo "saved $out/visualization-format-*.png"

# The devices options: every tab in every program type.
cmake --build "$tree" -j"$(nproc)" --target KalveroDevicesOptionsScreens
QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$tree/bin/KalveroDevicesOptionsScreens" "$out"
echo "saved $out/devices-options-*.png"
