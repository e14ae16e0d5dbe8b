#!/usr/bin/env bash
# Builds the Debian package with CPack, checks its metadata and contents, installs it
# into a scratch root with dpkg, runs the installed program, and removes it again.
set -euo pipefail
build=${1:?usage: test_debian_package.sh BUILD_DIR VERSION}
version=${2:?usage: test_debian_package.sh BUILD_DIR VERSION}
# shellcheck source=../skip.sh
source "$(dirname "$0")/../skip.sh"
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || skip_script "$tool is not installed"
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velomar-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -1)
[[ -n $deb ]] || fail "no package was made"

info=$(dpkg-deb -f "$deb")
for field in "Package: velomar" "Version: $version" "Section: hamradio" "Architecture: $(dpkg --print-architecture)"; do
  grep -qx "$field" <<<"$info" || fail "control field '$field' missing in: $info"
done
# The dependency is the one the program was linked with: the shared C library, no
# older than the newest symbol version the packed program asks of it.
packed=$scratch/velomar.packed
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/velomar >"$packed" || fail "cannot read the packed program"
readelf -dW "$packed" | grep -q 'NEEDED.*\[libc\.so\.6\]' ||
  fail "the packed program is not linked against the shared C library"
needs=$(readelf -VW "$packed" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*GLIBC_//' | sort -V | tail -n 1)
depends=$(sed -n 's/^Depends: //p' <<<"$info")
least=$(grep -o 'libc6 (>= [^)]*)' <<<"$depends" | sed 's/.*>= //; s/)//')
[[ -n $least ]] || fail "no versioned dependency on libc6 in: $depends"
dpkg --compare-versions "$least" ge "$needs" ||
  fail "the package admits libc6 $least, the program needs GLIBC_$needs"
grep -q '^Description: front end' <<<"$info" || fail "no description"
# The long description is a paragraph: each line one blank in (two would show it
# verbatim, as a block of code).
long=$(sed -n '/^Description:/,/^[^ ]/{/^ /p}' <<<"$info")
[[ -n $long ]] || fail "no long description"
! grep -qv '^ [^ ]' <<<"$long" || fail "long description lines not as a paragraph: $long"
grep -qx 'Recommends: dosbox' <<<"$info" || fail "DOSBox is not recommended in: $info"

contents=$(dpkg-deb -c "$deb")
grep -q '\./usr/bin/velomar$' <<<"$contents" || fail "no /usr/bin/velomar in: $contents"
grep -q '\./usr/share/man/man1/velomar\.1' <<<"$contents" || fail "no man page in: $contents"
man=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - --wildcards './usr/share/man/man1/velomar.1*' | gzip -dcf)
grep -q "velomar $version" <<<"$man" || fail "the man page does not carry version $version"
# GP's DOS programs under DOSBox: the program itself by each name, through relative
# links that hold wherever the package's root is.
dosbox_dir=usr/lib/velomar/dosbox
for name in talux tovik readme; do
  grep -q "^l.* \./$dosbox_dir/$name -> \.\./\.\./\.\./bin/velomar\$" <<<"$contents" ||
    fail "/$dosbox_dir/$name is no relative link to /usr/bin/velomar in: $contents"
done

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-not-root --force-bad-path --force-depends --force-script-chrootless "$@"; }
dpkg_root -i "$deb" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "dpkg -i"; }
[[ -x $root/usr/bin/velomar ]] || fail "not installed"
[[ $("$root/usr/bin/velomar" --version) == "velomar $version" ]] || fail "the installed program does not run"
dpkg_root -s velomar | grep -qx "Status: install ok installed" || fail "dpkg does not know it as installed"
# The installed commands run: in a directory without GP's DOS programs each says so.
for name in talux tovik readme; do
  [[ -x $root/$dosbox_dir/$name ]] || fail "/$dosbox_dir/$name is not installed"
  status=0
  out=$(cd "$scratch" && PATH="$root/$dosbox_dir:$PATH" "$name" 2>&1) || status=$?
  upper=$(tr a-z A-Z <<<"$name")
  [[ $status == 2 && $out == "$name: no $upper.COM, $upper.EXE or $upper.BAT in "* ]] ||
    fail "the installed $name does not run as $name: status $status, $out"
done
dpkg_root -r velomar >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log"; fail "dpkg -r"; }
[[ ! -e $root/usr/bin/velomar && ! -e $root/usr/share/man/man1/velomar.1.gz && ! -e $root/usr/share/man/man1/velomar.1 &&
  ! -e $root/$dosbox_dir/talux && ! -L $root/$dosbox_dir/tovik && ! -L $root/$dosbox_dir/readme ]] ||
  fail "files left after removal"
echo "package ok: $(basename "$deb")"
