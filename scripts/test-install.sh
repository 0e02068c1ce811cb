#!/usr/bin/env bash
# Installs as README.md's "Installing" block says, from the source tree into a build folder of its
# own and a scratch prefix, then builds clients against that prefix alone and runs them, so that a
# configuration, build or install that fails, or an installed tree its clients cannot use, fails
# here: the C and C++ example clients through README's pkg-config lines and through
# find_package(TavrolenDC), in simulation; README's own C and C++ programs, compiled (they name an
# instrument on the network); and, given the simulated instrument, the C instrument client against
# it over a raw socket, VXI-11 and a serial line.
# Usage: test-install.sh [<tdc_siminstrument>]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readme="$root/README.md"
build="${INSTALL_BUILD_DIR:-$root/build/install-check}"
simulator="${1:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

# The lines of the first fenced block of a language after a heading of README.md.
block() {
  awk -v heading="$1" -v fence='```'"$2" '
    $0 == heading { found = 1; next }
    found && !inside && $0 == fence { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$readme"
}
# The README.md line that begins with the text, without its comment.
command_line() {
  local found
  found=$(awk -v start="$1" 'index($0, start) == 1 { sub(/ +#.*$/, ""); print; exit }' "$readme")
  if [ -z "$found" ]; then
    echo "test-install: README.md has no line beginning \"$1\"" >&2
    return 1
  fi
  printf '%s\n' "$found"
}
fail() {
  echo "test-install: $*" >&2
  exit 1
}

# The Installing block as written, but for its build folder and a prefix of our own; ldconfig
# serves only a system-wide install.
commands=""
while IFS= read -r command; do
  command="${command%%#*}"
  command="${command%"${command##*[![:space:]]}"}"
  case "$command" in
    "" | ldconfig) continue ;;
    "cmake --install "*) command+=' --prefix "$prefix"' ;;
  esac
  commands+="${command//build\/release/\"\$build\"}"$'\n'
done < <(block "## Installing" sh)
for step in "cmake -S . -B" "cmake --build" "cmake --install"; do
  grep -qF -- "$step" <<<"$commands" || fail "README.md's Installing block has no \"$step\""
done
echo "test-install: README.md's Installing block, into $build and a scratch prefix:"
printf '%s' "$commands"
(cd "$root" && build="$build" prefix="$prefix" bash -euo pipefail -c "$commands") >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "the Installing block failed"; }
# Every build the README makes is free of warnings.
if grep -n -E ": warning:" "$work/install.log" >&2; then fail "the Installing block's build warns"; fi

# From here on only the prefix: its tools, its pkg-config files, its libraries and a registry of
# our own. Every source is copied out of the tree first, so that no include finds the tree's headers.
export PATH="$prefix/bin:$PATH"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
export LD_LIBRARY_PATH="$prefix/lib"
export TAVROLENDC_REGISTRY_DIR="$work/registry"
unset TAVROLENDC_IVI_STORE
mkdir -p "$TAVROLENDC_REGISTRY_DIR"
strict_c="-std=c99 -pedantic -Wall -Wextra -Werror"
strict_cpp="-Wall -Wextra -Werror"
c_line=$(command_line 'gcc -std=c99 $(pkg-config --cflags tavrolendc)')
cpp_line=$(command_line 'g++ -Wall -Wextra $(pkg-config --cflags tavrolendc-com)')

# compile <folder> <README line> <file the line names> <source> <extra flags>: the line as written,
# in a folder of its own, into <folder>/client.
compile() {
  local folder="$work/$1" line="$2" name="$3" source="$4" extra="$5"
  mkdir -p "$folder"
  cp "$source" "$folder/$name"
  (cd "$folder" && eval "$line $extra -o client") || fail "$4 does not build with \"$line\""
}

block "### From C (IVI-C)" c >"$work/readme.c"
block "## Using it" cpp >"$work/readme.cpp"
[ -s "$work/readme.c" ] && [ -s "$work/readme.cpp" ] || fail "README.md's C or C++ program is missing"
compile readme-c "$c_line" client.c "$work/readme.c" "$strict_c"
compile readme-cpp "$cpp_line" tavrolendc_com.cpp "$work/readme.cpp" "$strict_cpp"

compile ivic "$c_line" client.c "$root/examples/ivic/tavrolendc_ivic.c" "$strict_c"
"$work/ivic/client" >"$work/ivic.out" || { cat "$work/ivic.out"; fail "the C client failed"; }

# The C++ client creates the driver through its registration, for this user alone.
register=$(command_line 'tdc_regsvr /n /i:user')
eval "${register//\/usr\/local/\"\$prefix\"}" || fail "\"$register\" failed"
compile com "$cpp_line" tavrolendc_com.cpp "$root/examples/com/tavrolendc_com.cpp" "$strict_cpp"
"$work/com/client" || fail "the C++ client failed"

# The example projects through the CMake package, found through the prefix alone.
for example in ivic com; do
  cp -r "$root/examples/$example" "$work/cmake-$example"
  cmake -S "$work/cmake-$example" -B "$work/cmake-$example/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
    fail "find_package(TavrolenDC) fails for examples/$example"
  cmake --build "$work/cmake-$example/build" >/dev/null || fail "examples/$example does not build through CMake"
done
"$work/cmake-ivic/build/tavrolendc_ivic" >/dev/null || fail "the C client built through CMake failed"
"$work/cmake-com/build/tavrolendc_com" || fail "the C++ client built through CMake failed"

# The instrument client on every transport the driver opens.
if [ -n "$simulator" ]; then
  compile instrument "$c_line" client.c "$root/examples/ivic/tavrolendc_ivic_instrument.c" "$strict_c"
  "$root/tests/instrument/tool/start_rpcbind.sh"
  for transport in SOCKET VXI11 SERIAL; do
    "$root/tests/run_ivic_instrument_client.sh" --transport "$transport" "$simulator" "$work/instrument/client" \
      "OUTP2:ISOL 0" "OUTP2:POL NORM" "SOUR2:VOLT 12.5" "MEAS2:VOLT?" "*IDN?" ||
      fail "the instrument client failed over $transport"
  done
fi
echo "test-install: the installed tree builds and serves its clients"
