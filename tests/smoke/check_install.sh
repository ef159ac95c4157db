#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks that the application lands where a desktop finds it: the
# executable, its keeper and the tool adapters in bin, the face module where the executable looks for it, a
# valid launcher entry and a scalable icon in the XDG folders.
set -euo pipefail
build="$1"
# Where the executable opens the face module, relative to its own folder.
module_path="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
for path in bin/clipstead bin/clipstead-keeper bin/clipstead-mlx-whisper bin/clipstead-fx-upscale; do
    if [[ ! -x "$prefix/$path" ]]; then
        echo "not installed as a program: $path" >&2
        status=1
    fi
done
if [[ ! -f "$prefix/bin/$module_path" ]]; then
    echo "the face module is not installed where the executable looks for it: bin/$module_path" >&2
    status=1
fi
entry="$prefix/share/applications/clipstead.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/clipstead.svg"
for path in "$entry" "$icon"; do
    if [[ ! -f "$path" ]]; then
        echo "not installed: ${path#"$prefix"/}" >&2
        status=1
    fi
done
if [[ -f "$entry" ]]; then
    desktop-file-validate "$entry" || status=1
    # The entry starts the installed program and shows the installed icon.
    grep -qx 'Exec=clipstead' "$entry" || { echo "the entry does not start clipstead" >&2; status=1; }
    grep -qx 'Icon=clipstead' "$entry" || { echo "the entry does not name the icon" >&2; status=1; }
fi
if [[ -f "$icon" ]] && ! grep -q '<svg' "$icon"; then
    echo "the icon is not an SVG drawing" >&2
    status=1
fi
exit "$status"
