#!/usr/bin/env bash
# Builds the Debian package build/package/pavixer_VERSION_ARCH.deb from a
# release build installed with the prefix /usr, the version being the one in
# CMakeLists.txt. Its dependencies are what dpkg-shlibdeps finds the program
# linked against. Installs what is missing first.
#
# usage: scripts/package.sh [--check]
#   --check  also runs lintian on the package (failing on any error or
#            warning), desktop-file-validate on its desktop entry and
#            appstreamcli validate on its AppStream file
# Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

check=false
case "${1:-}" in
    --check) check=true ;;
    "") ;;
    *) sed -n '7,10p' "$0" >&2; exit 2 ;;
esac

tools=(dpkg-dev)
$check && tools+=(lintian desktop-file-utils appstream)
./scripts/setup.sh "${tools[@]}"

# Debian's hardening flags, as dpkg-buildflags gives them to every package,
# without debugging information (the package has no debug symbols package) and
# without the path of the checkout, so that ccache serves any clone.
flags() {
    DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath" \
        DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get "$1"
}
build="${root}/build/package"
cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DPAVIXER_BUILD_TESTS=OFF -DPAVIXER_BUILD_BENCH=OFF >/dev/null
cmake --build "${build}" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${build}/CMakeCache.txt")
release_date=$(sed -n 's/^set(PAVIXER_RELEASE_DATE \(.*\))$/\1/p' CMakeLists.txt)
[ -n "${version}" ] && [ -n "${release_date}" ] || { echo "no version or release date in CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
work="${build}/deb"
stage="${work}/debian/pavixer"
deb="${build}/pavixer_${version}_${arch}.deb"
rm -rf "${work}" "${build}"/pavixer_*.deb
mkdir -p "${work}"

# ---- the files, as a distribution lays them out -----------------------------
DESTDIR="${stage}" cmake --install "${build}" >/dev/null
# Stripped as dh_strip strips: the symbols and the compiler's notes go.
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${stage}/usr/bin/pavixer"
gzip -9n "${stage}/usr/share/man/man1/pavixer.1"
doc="${stage}/usr/share/doc/pavixer"
mkdir -p "${doc}"
cp packaging/debian/copyright "${doc}/copyright"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control.in)
sed -e "s/@VERSION@/${version}/g" -e "s/@MAINTAINER@/${maintainer}/" \
    -e "s/@DATE@/$(LC_ALL=C date -u -R -d "${release_date} 12:00")/" \
    packaging/debian/changelog.in | gzip -9n >"${doc}/changelog.gz"
# Whatever the umask: directories and the program 755, everything else 644.
chmod -R u=rwX,go=rX "${stage}"

# ---- the control part ----------------------------------------------------------
# Depends: the libraries the program is linked against, as dpkg-shlibdeps finds
# them. JUCE opens the X extension libraries itself at run time, where no tool
# sees them, so control.in names those: libXext, without which JUCE cannot
# draw, as a dependency, and the optional ones, and a font, as recommendations.
# dpkg-shlibdeps looks for the package's name in a debian/control beside it.
mkdir -p "${stage}/DEBIAN"
printf 'Source: pavixer\n\nPackage: pavixer\nArchitecture: any\n' >"${work}/debian/control"
depends=$(cd "${work}" && dpkg-shlibdeps -O "${stage}/usr/bin/pavixer" | sed -n 's/^shlibs:Depends=//p')
[ -n "${depends}" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }
installed_size=$(du -s -k --apparent-size --exclude=DEBIAN "${stage}" | cut -f1)
sed -e "s/@VERSION@/${version}/" -e "s/@ARCH@/${arch}/" -e "s/@DEPENDS@/${depends}/" \
    -e "s/@INSTALLED_SIZE@/${installed_size}/" packaging/debian/control.in >"${stage}/DEBIAN/control"
install -m 755 packaging/debian/postinst packaging/debian/postrm "${stage}/DEBIAN/"
(cd "${stage}" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"${stage}/DEBIAN/md5sums"
chmod 644 "${stage}/DEBIAN/control" "${stage}/DEBIAN/md5sums"

dpkg-deb --root-owner-group -Zxz --build "${stage}" "${deb}" >/dev/null

if $check; then
    echo "Checking ${deb##*/}" >&2
    # Warnings fail the check too: each one is fixed, or overridden in the
    # package with its reason.
    lintian --fail-on error,warning --display-info "${deb}" >&2
    desktop-file-validate "${stage}/usr/share/applications/pavixer.desktop" >&2
    # The component id is the desktop entry's plain name: the project has no
    # domain of its own to make a reverse-DNS one from (see README.md).
    appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
        "${stage}/usr/share/metainfo/pavixer.metainfo.xml" >&2
fi
echo "${deb}"
