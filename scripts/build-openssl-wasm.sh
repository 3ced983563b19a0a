#!/usr/bin/env bash
# Cross-builds OpenSSL's libcrypto as WebAssembly (emcc) from Debian's own source package of
# openssl, the version of the installed libssl-dev, into a cache outside the tree:
#
#   ${XDG_CACHE_HOME:-$HOME/.cache}/zebkeyconverter/openssl-wasm-<libssl-dev version>/
#     include/openssl/*.h  lib/libcrypto.a  .complete
#
# The build runs once; later calls find .complete (written last: the installed version, the
# configure line and the compiler on its first line, the source version built on its second) and
# only print the folder. A folder without .complete, or built for another version, configure line
# or compiler, is removed and built again. Prints the folder on stdout as its last line.
#
# When the archive no longer carries the installed version (a security update replaced it and
# the machine has not upgraded), the archive's newest version of the same upstream series (the
# same API and ABI, e.g. 3.0.x) is built instead, and the script says so.
#
# The source comes through apt with a private sources list and private state and cache folders,
# so the machine's apt configuration and state are not touched. apt checks what it fetches
# against the archive's signed index (the archive keyring); this script then checks the .orig
# and .debian files against the checksums in the .dsc, and unpacks with dpkg-source, which checks
# them once more and applies Debian's patches.
#
#   ZEB_OPENSSL_WASM_CACHE  overrides the cache root
#   ZEB_JOBS                parallel make jobs (default: the number of processors)
set -euo pipefail

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
JOBS=${ZEB_JOBS:-$(nproc 2>/dev/null || echo 2)}
CACHE_ROOT=${ZEB_OPENSSL_WASM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zebkeyconverter}

log() { echo "build-openssl-wasm: $*" >&2; }
die() { log "$*"; exit 1; }

for tool in emcc emconfigure emmake emar emranlib apt-get dpkg-source dpkg-query sha256sum perl; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh --web installs it)"
done

SRC_PACKAGE=$(dpkg-query -W -f='${source:Package}' libssl-dev 2>/dev/null) || die "libssl-dev is not installed"
VERSION=$(dpkg-query -W -f='${source:Version}' libssl-dev)
[ -n "$SRC_PACKAGE" ] && [ -n "$VERSION" ] || die "cannot tell the source package of libssl-dev"
UPSTREAM=${VERSION#*:}
UPSTREAM=${UPSTREAM%-*}

# Only what the core and its tests use stays in: no assembler, threads, shared objects, engines,
# sockets, TLS, or the formats and services the program never touches.
CONFIGURE_ARGS=(linux-generic32 no-asm no-threads no-shared no-dso no-engine no-afalgeng
  no-ui-console no-tests no-sock no-ssl no-tls no-dtls no-comp no-ocsp no-srp no-cms no-ts no-ct
  -static)
EMCC_VERSION=$(emcc --version 2>/dev/null | sed -n 1p)
STAMP_KEY="libssl-dev ${VERSION}; ${CONFIGURE_ARGS[*]}; ${EMCC_VERSION}"
stamp_matches() { [ -f "$1/.complete" ] && [ "$(head -n1 "$1/.complete")" = "$STAMP_KEY" ]; }

PREFIX=$CACHE_ROOT/openssl-wasm-$VERSION
if stamp_matches "$PREFIX" && [ -f "$PREFIX/lib/libcrypto.a" ] && [ -f "$PREFIX/include/openssl/opensslv.h" ]; then
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.openssl-wasm.lock"
if command -v flock >/dev/null; then
  flock -n 9 || { log "waiting for another build of the same cache"; flock 9; }
  # another build may have finished while this one waited
  if stamp_matches "$PREFIX"; then
    echo "$PREFIX"
    exit 0
  fi
fi

rm -rf "$PREFIX"
WORK=$CACHE_ROOT/openssl-wasm-$VERSION.work
rm -rf "$WORK"
mkdir -p "$WORK"/apt/{lists/partial,cache/archives/partial,parts,prefs} "$WORK"/download

# --- the source package, through a private apt -----------------------------------------------
# deb-src lines for the archives and suites the machine's own lists name (Debian's archive only).
write_sources() {
  local file line types uris suites comps signed
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    while read -r line; do
      case "$line" in
        deb\ *) echo "deb-src ${line#deb }" ;;
      esac
    done < "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822 stanzas: one line out per stanza that has Types: deb
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src%s %s %s %s\n", (signed != "" ? " [signed-by=" signed "]" : ""), u[i], s[j], comps
        }
        types = uris = suites = comps = signed = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^Types:/      { sub(/^Types:[ \t]*/, "");      types = $0 }
      /^URIs:/       { sub(/^URIs:[ \t]*/, "");       uris = $0 }
      /^Suites:/     { sub(/^Suites:[ \t]*/, "");     suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/  { sub(/^Signed-By:[ \t]*/, "");  signed = $0 }
      END { flush() }' "$file"
  done
}
write_sources | grep -E '://([a-z]+\.)?debian\.org/|://([a-z]+\.)?ubuntu\.com/' | sort -u > "$WORK/apt/sources.list" || true
[ -s "$WORK/apt/sources.list" ] || die "no Debian archive in the machine's apt lists to take the source from"
log "source lists: $(tr '\n' ';' < "$WORK/apt/sources.list")"

APT_OPTS=(
  -o "Dir::Etc::SourceList=$WORK/apt/sources.list"
  -o "Dir::Etc::SourceParts=$WORK/apt/parts"
  -o "Dir::Etc::PreferencesParts=$WORK/apt/prefs"
  -o "Dir::Etc::Preferences=$WORK/apt/prefs/none"
  -o "Dir::State::Lists=$WORK/apt/lists"
  -o "Dir::Cache=$WORK/apt/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=$(id -un)"
  -o "Acquire::Languages=none"
)
log "fetching the source index"
apt-get "${APT_OPTS[@]}" -qq update >&2 || die "apt-get update with the private lists failed"
# The installed version, or else the newest of its upstream series that the archive can deliver
# (a mirror may list a version in its index before or after it holds the files).
candidates=$(apt-cache "${APT_OPTS[@]}" showsrc "$SRC_PACKAGE" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u)
SERIES=$(echo "$UPSTREAM" | cut -d. -f1-2)
ordered=()
if grep -qxF "$VERSION" <<<"$candidates"; then ordered+=("$VERSION"); fi
while read -r v; do
  [ -n "$v" ] && [ "$v" != "$VERSION" ] && case "${v#*:}" in "$SERIES".*) ordered+=("$v") ;; esac
done < <(sort -rV <<<"$candidates")
[ ${#ordered[@]} -gt 0 ] || die "the archive has no source of ${SRC_PACKAGE} ${SERIES}.x"
SRC_VERSION=
for v in "${ordered[@]}"; do
  log "fetching ${SRC_PACKAGE} ${v}"
  rm -f "$WORK"/download/*
  if (cd "$WORK/download" && apt-get "${APT_OPTS[@]}" -qq source --download-only "${SRC_PACKAGE}=${v}" >&2); then
    SRC_VERSION=$v
    break
  fi
done
[ -n "$SRC_VERSION" ] || die "no version of ${SRC_PACKAGE} ${SERIES}.x could be fetched"
if [ "$SRC_VERSION" != "$VERSION" ]; then
  log "the archive does not deliver ${SRC_PACKAGE} ${VERSION} (installed); built instead: ${SRC_VERSION}"
fi

DSC=$(ls "$WORK"/download/"${SRC_PACKAGE}"_*.dsc 2>/dev/null | head -n1)
[ -n "$DSC" ] || die "no .dsc was fetched"

# --- the files against the .dsc's checksums ---------------------------------------------------
# The Checksums-Sha256 field: " <sha256> <size> <name>" per file.
checked=0
while read -r sum size name; do
  [ -n "$name" ] || continue
  file=$WORK/download/$name
  [ -f "$file" ] || die "$name, named in the .dsc, was not fetched"
  [ "$(stat -c %s "$file")" = "$size" ] || die "$name: size differs from the .dsc"
  [ "$(sha256sum "$file" | cut -d' ' -f1)" = "$sum" ] || die "$name: SHA-256 differs from the .dsc"
  checked=$((checked + 1))
done < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $1, $2, $3 }' "$DSC")
[ "$checked" -ge 2 ] || die "the .dsc lists no SHA-256 checksums"
log "checked $checked files against the SHA-256 sums of $(basename "$DSC")"

# The .dsc carries its uploader's signature; Debian's developer keyrings, when installed, check it.
keyrings=()
for k in /usr/share/keyrings/debian-keyring.gpg /usr/share/keyrings/debian-maintainers.gpg; do
  [ -f "$k" ] && keyrings+=(--keyring "$k")
done
if [ ${#keyrings[@]} -gt 0 ] && command -v gpgv >/dev/null; then
  gpgv "${keyrings[@]}" "$DSC" >&2 2>&1 || die "the signature of $(basename "$DSC") does not verify"
  log "the signature of $(basename "$DSC") verifies"
else
  log "no Debian developer keyring installed: the .dsc is trusted through the archive's signed index"
fi

log "unpacking"
(cd "$WORK" && dpkg-source -q -x "$DSC" src >&2) || die "dpkg-source could not unpack $(basename "$DSC")"

# --- the build ---------------------------------------------------------------------------------
cd "$WORK/src"
log "configuring OpenSSL ${SRC_VERSION} for wasm32"
emconfigure ./Configure "${CONFIGURE_ARGS[@]}" --prefix="$PREFIX" --openssldir=/nonexistent/ssl \
  CC=emcc AR=emar RANLIB=emranlib >"$WORK/configure.log" 2>&1 || { tail -n 40 "$WORK/configure.log" >&2; die "configure failed"; }
# emconfigure exports a cross-compile prefix that the Makefile would prepend to emcc
sed -i 's/^CROSS_COMPILE=.*/CROSS_COMPILE=/' Makefile
log "building libcrypto (${JOBS} jobs; a few minutes)"
emmake make -j"$JOBS" build_generated >"$WORK/build.log" 2>&1 \
  && emmake make -j"$JOBS" libcrypto.a >>"$WORK/build.log" 2>&1 \
  || { tail -n 40 "$WORK/build.log" >&2; die "make failed (log: $WORK/build.log)"; }

# Headers and the static library only: install_dev would also build libssl and the programs.
STAGE=$PREFIX.partial
rm -rf "$STAGE"
mkdir -p "$STAGE/include/openssl" "$STAGE/lib"
cp include/openssl/*.h "$STAGE/include/openssl/"
cp libcrypto.a "$STAGE/lib/"
grep -q "OPENSSL_VERSION_TEXT" "$STAGE/include/openssl/opensslv.h" || die "opensslv.h was not generated"
mv "$STAGE" "$PREFIX"
printf '%s\nsource: %s %s\n' "$STAMP_KEY" "$SRC_PACKAGE" "$SRC_VERSION" > "$PREFIX/.complete.tmp"
mv "$PREFIX/.complete.tmp" "$PREFIX/.complete"
cd /
rm -rf "$WORK"
log "done: $PREFIX"
echo "$PREFIX"
